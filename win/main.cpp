// The program's entry: the window, and the file named on the command line played at once.
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "win/command_line.h"
#include "win/error_box.h"
#include "win/form1.h"

namespace {

// The arguments after the program's own name, as the system passed them: UTF-16, so a name
// outside every code page arrives whole.
std::vector<std::wstring> commandArguments() {
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> arguments;
    for (int i = 1; words != nullptr && i < count; ++i) {
        arguments.emplace_back(words[i]);
    }
    LocalFree(words);
    return arguments;
}

int runWindow(const std::optional<std::filesystem::path>& file, int showCommand) {
    TForm1::registerClasses();
    auto Form1 = std::make_unique<TForm1>();
    Form1->show(showCommand);
    if (file) {
        Form1->openFromCommandLine(*file);
    }
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (!Form1->takesMessage(message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return static_cast<int>(message.wParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*commandLine*/,
                    int showCommand) {
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_UPDOWN_CLASS};
    InitCommonControlsEx(&controls);
    const CommandLine command = parseCommandLine(commandArguments());
    switch (command.action) {
        case CommandAction::ShowHelp:
        case CommandAction::ShowVersion:
            showInformation(command.text);
            return 0;
        case CommandAction::Refuse:
            showErrorBox(nullptr, command.text);
            return kUsageExitCode;
        case CommandAction::Run:
            break;
    }
    return runWindow(command.file, showCommand);
}
