// The web page in Debian's Chromium and Firefox ESR, used as a person would: files picked with
// the "Open QMZ..." button (or dropped), the panel's controls, and the canvas read back pixel by
// pixel against the desktop player's own frame (desktop_frame). One case in one browser per run:
//   node page_test.mjs CASE --browser chromium|firefox --page qmzplayer.html --qmzmake PATH
//        --desktop-frame PATH --work DIR
// The page is served from a loopback server of the test's own. Every case also checks that the
// page makes no request once loaded and logs no error to the console.
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import zlib from "node:zlib";
import path from "node:path";
import { createRequire } from "node:module";
import puppeteer from "puppeteer-core";

const axeSource = fs.readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"),
                                  "utf8");

const options = { _: [] };
for (let i = 2; i < process.argv.length; ++i) {
  const arg = process.argv[i];
  if (arg.startsWith("--")) options[arg.slice(2)] = process.argv[++i];
  else options._.push(arg);
}
const testCase = options._[0];
const work = path.resolve(options.work);
const browserName = options.browser ?? "chromium";
const firefox = browserName === "firefox";
fs.rmSync(work, { recursive: true, force: true });
fs.mkdirSync(work, { recursive: true });

const kChromiumArgs = [
  "--headless=new", "--no-sandbox", "--disable-background-networking",
  "--disable-component-update", "--disable-sync", "--no-first-run", "--disable-gpu",
];
// The window's size: room for the panel and a zoomed picture, as on a desktop.
const kDesktop = { width: 900, height: 700 };

function fail(message) {
  throw new Error(message);
}
function check(condition, message) {
  if (!condition) fail(message);
}
function equal(actual, expected, what) {
  check(actual === expected, `${what}: got ${JSON.stringify(actual)}, want ${JSON.stringify(expected)}`);
}

function run(program, args) {
  const result = spawnSync(program, args, { maxBuffer: 64 << 20 });
  if (result.status !== 0) fail(`${program} ${args.join(" ")}: ${result.stderr}`);
  return result.stdout;
}
// A file qmzmake writes; `args` are its options.
function make(name, ...args) {
  const file = path.join(work, name);
  run(options.qmzmake, [...args, file]);
  return file;
}
// Record `record` of `file` as the desktop player shows it, 8-bit RGBA.
function desktopFrame(file, record) {
  return run(options["desktop-frame"], [file, String(record)]);
}

// The page over http from 127.0.0.1, as from any static host; every request it gets is kept.
const served = [];
const server = http.createServer((request, response) => {
  served.push(request.url);
  if (request.url === "/qmzplayer.html") {
    response.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
    response.end(fs.readFileSync(options.page));
  } else {
    response.writeHead(404);
    response.end();
  }
});
await new Promise((listening) => server.listen(0, "127.0.0.1", listening));
const pageUrl = `http://127.0.0.1:${server.address().port}/qmzplayer.html`;

// Firefox takes synthetic keys from WebDriver BiDi wrongly (Tab skips a button, Space and Enter
// press nothing), so it runs in a window on an X server of the test's own and gets real X key
// events from xdotool. Chromium's synthetic keys go through its own input pipeline and behave.
let display = null;
async function startDisplay() {
  if (display !== null) return display;
  const xvfb = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1920x1440x24", "-nolisten", "tcp",
                              "-noreset"], { stdio: ["ignore", "ignore", "ignore", "pipe"] });
  // Ended with the test, also when ctest ends the test at its time limit.
  process.on("exit", () => xvfb.kill());
  for (const signal of ["SIGTERM", "SIGINT"]) process.on(signal, () => process.exit(1));
  const number = await new Promise((started, failed) => {
    let text = "";
    xvfb.stdio[3].on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) started(text.trim());
    });
    xvfb.on("exit", (code) => failed(new Error(`Xvfb ended (${code})`)));
  });
  display = `:${number}`;
  return display;
}
const kXKeys = { ArrowLeft: "Left", ArrowRight: "Right", ArrowUp: "Up", ArrowDown: "Down",
                 PageUp: "Prior", PageDown: "Next", Tab: "Tab", "Shift+Tab": "shift+Tab",
                 Space: "space", Enter: "Return" };
// Presses `key` as a person does and waits until the page has seen it released, so whatever the
// key does has been done.
async function press(page, key) {
  const before = await page.evaluate(() => window.keysUp);
  if (firefox) {
    const result = spawnSync("xdotool", ["key", "--clearmodifiers", kXKeys[key]],
                             { env: { ...process.env, DISPLAY: display } });
    check(result.status === 0, `xdotool key ${key}: ${result.stderr}`);
  } else if (key === "Shift+Tab") {
    await page.keyboard.down("Shift");
    await page.keyboard.press("Tab");
    await page.keyboard.up("Shift");
  } else {
    await page.keyboard.press(key === "Space" ? " " : key);
  }
  await page.waitForFunction((before) => window.keysUp > before, { timeout: 10000 }, before);
}

// The ratio a page is given for `ratio`: Firefox counts 60 units to a CSS pixel and a whole number
// of them to a device pixel, so at 1.75 its ratio is 60/34, at 2.625 60/23.
const kFirefoxUnits = 60;
const shownRatio = (ratio) => firefox ? kFirefoxUnits / Math.round(kFirefoxUnits / ratio) : ratio;

// The device pixels a frame pixel takes at `zoom` and `ratio`: whole ones, the nearest number.
const blockOf = (zoom, ratio) => Math.max(1, Math.round(zoom * shownRatio(ratio)));

// A browser with one page on the player. `ratio` is the device pixel ratio: by the system's scale
// (Chromium's --force-device-scale-factor, Firefox's layout.css.devPixelsPerPx) or, with
// `emulate`, by Chromium's device emulation, as phones and its device mode use (`mobile` as a
// phone's: touch and a viewport from the page's meta).
async function withPage(ratio, body, { width = kDesktop.width, height = kDesktop.height,
                                       emulate = !firefox, mobile = false } = {}) {
  const profile = fs.mkdtempSync(path.join(work, "profile-"));
  // Whatever a browser keeps beside its profile (crash reports, caches) stays in it too.
  const home = { HOME: profile, XDG_CONFIG_HOME: path.join(profile, "config"),
                 XDG_CACHE_HOME: path.join(profile, "cache") };
  const browser = firefox
    ? await puppeteer.launch({
      browser: "firefox", executablePath: "/usr/bin/firefox-esr", headless: false,
      userDataDir: profile,
      defaultViewport: { width, height },
      extraPrefsFirefox: { "layout.css.devPixelsPerPx": String(ratio) },
      env: { ...process.env, ...home, TMPDIR: profile, DISPLAY: await startDisplay(),
             MOZ_CRASHREPORTER_DISABLE: "1" },
    })
    : await puppeteer.launch({
      executablePath: "/usr/bin/chromium",
      headless: true,
      args: emulate ? kChromiumArgs
        : [...kChromiumArgs, `--force-device-scale-factor=${ratio}`, `--window-size=${width},${height}`],
      defaultViewport: emulate
        ? { width, height, deviceScaleFactor: ratio, isMobile: mobile, hasTouch: mobile } : null,
      userDataDir: profile,
      env: { ...process.env, ...home },
    });
  try {
    const page = await browser.newPage();
    let loaded = false;
    const requests = [];
    const errors = [];
    page.on("request", (request) => { if (loaded) requests.push(request.url().slice(0, 80)); });
    page.on("console", (message) => { if (message.type() === "error") errors.push(message.text()); });
    page.on("pageerror", (error) => errors.push(String(error.message ?? error)));
    await page.evaluateOnNewDocument(() => {
      window.keysUp = 0;
      addEventListener("keyup", () => ++window.keysUp, { capture: true });
    });
    const servedBefore = served.length;
    await page.goto(pageUrl);
    await page.waitForSelector("html[data-ready]");
    loaded = true;
    equal(await page.evaluate(() => window.devicePixelRatio), shownRatio(ratio),
          "device pixel ratio");
    await body(page, browser);
    equal(requests.join(" "), "", "requests after the page loaded");
    equal(served.slice(servedBefore).join(" "), "/qmzplayer.html", "requests the server got");
    equal(errors.join("; "), "", "errors in the console");
  } finally {
    await browser.close();
  }
}

async function open(page, file) {
  const [chooser] = await Promise.all([page.waitForFileChooser(), page.click("#open")]);
  await chooser.accept([file]);
}
// Drops `files` on the page as a person drags them from a file manager. Chromium takes the drag
// through its input pipeline; WebDriver BiDi has no drag of files, so in Firefox the Files are
// picked in an input of the test's own and dropped with the events a drag ends with.
async function dropFile(page, ...files) {
  if (!firefox) {
    const client = await page.createCDPSession();
    const drag = { items: [], files, dragOperationsMask: 1 };
    for (const type of ["dragEnter", "dragOver", "drop"]) {
      await client.send("Input.dispatchDragEvent", { type, x: 300, y: 300, data: drag });
    }
    await client.detach();
    return;
  }
  const input = await page.evaluateHandle(() => {
    const element = document.createElement("input");
    element.type = "file";
    element.multiple = true;
    return element;
  });
  await input.uploadFile(...files);
  await input.evaluate((element) => {
    const transfer = new DataTransfer();
    for (const file of element.files) transfer.items.add(file);
    for (const type of ["dragenter", "dragover", "drop"]) {
      document.body.dispatchEvent(new DragEvent(type, { dataTransfer: transfer, cancelable: true,
                                                        bubbles: true }));
    }
  });
}
// Drops on the page a File whose file on disk was deleted after it was chosen. The page's own
// picker would read it at once, so the File is picked in an input of the test's own.
async function dropVanished(page, file) {
  const input = await page.evaluateHandle(() => {
    const element = document.createElement("input");
    element.type = "file";
    return element;
  });
  await input.uploadFile(file);
  // The browser takes a File's size from the disk when first asked; asked now, it is the size
  // the file had when chosen.
  check(await input.evaluate((element) => element.files[0].size) > 0, `${file}: size`);
  fs.unlinkSync(file);
  await input.evaluate((element) => {
    const transfer = new DataTransfer();
    transfer.items.add(element.files[0]);
    document.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, cancelable: true }));
  });
}
// The window's tab order: Open, Stop, the seek bar, the zoom field, Pause, and then the view.
const kTabOrder = ["open", "stop", "seek", "zoom", "pause", "view"];
// Tabs through the page from its start and back once, with real keys: the focus follows the
// window's order, and no focus moves the page (only the view scrolls).
async function checkTabOrder(page, what) {
  const shift = () => page.evaluate(() => {
    const panel = document.getElementById("panel").getBoundingClientRect();
    return [document.documentElement.scrollLeft, document.documentElement.scrollTop,
            document.body.scrollLeft, document.body.scrollTop, window.scrollX, window.scrollY,
            panel.left, panel.top].join(" ");
  });
  const focused = () => page.evaluate(() => document.activeElement.id);
  const unmoved = "0 0 0 0 0 0 0 0";
  for (const id of kTabOrder) {
    await press(page, "Tab");
    equal(await focused(), id, `${what}: focus after Tab`);
    equal(await shift(), unmoved, `${what}: the page's offsets with ${id} focused`);
  }
  await press(page, "Shift+Tab");
  equal(await focused(), "pause", `${what}: focus after Shift+Tab`);
}
// axe-core's checks of the page as it stands: none may fail.
async function checkAccessible(page, what) {
  if (!(await page.evaluate(() => "axe" in window))) await page.evaluate(axeSource);
  const violations = await page.evaluate(async () => (await window.axe.run(document)).violations
    .map((v) => `${v.id} (${v.nodes.map((n) => n.target.join(" ")).join(", ")})`));
  equal(violations.join("; "), "", `${what}: accessibility violations`);
}
// Each control's place in the panel and size: left, top, width, height in CSS pixels.
const placesOf = (page) => page.evaluate(() => Object.fromEntries(
  ["open", "pause", "stop", "counter", "zoom-label", "zoom", "fps", "seek", "view", "panel"]
    .map((id) => {
      const e = document.getElementById(id);
      return [id, [e.offsetLeft, e.offsetTop, e.offsetWidth, e.offsetHeight].join(" ")];
    })));
// The panel as the window has it.
function checkDesignedPlaces(places, what) {
  equal(places.open, "8 8 72 25", `${what}: Open's place`);
  equal(places.pause, "80 8 48 25", `${what}: Pause's place`);
  equal(places.stop, "128 8 49 25", `${what}: Stop's place`);
  equal(places.zoom, "320 8 57 22", `${what}: zoom field's place`);
  equal(places.seek, "8 40 505 16", `${what}: seek bar's place`);
  for (const [id, left, top] of [["counter", 184, 13], ["zoom-label", 288, 13], ["fps", 384, 8]]) {
    equal(places[id].split(" ").slice(0, 2).join(" "), `${left} ${top}`, `${what}: ${id}'s place`);
  }
  equal(places.view.split(" ").slice(0, 2).join(" "), "0 65", `${what}: view's place`);
}
const text = (page, id) => page.$eval(`#${id}`, (e) => e.textContent);
const value = (page, id) => page.$eval(`#${id}`, (e) => e.value);

// Waits for the counter to read `wanted`, and clicks Pause in the same turn, before another tick.
// Clicks Pause in the same turn as the tick that shows `wanted` in the counter, so no further tick
// comes between. The watcher is in place before `action` (an open, a click on Resume) runs, so
// even a busy machine cannot let the frame pass unseen.
let pauses = 0;
async function pauseAt(page, wanted, action) {
  const token = ++pauses;
  await page.evaluate((wanted, token) => {
    const counter = document.getElementById("counter");
    const watcher = new MutationObserver(() => {
      if (counter.textContent !== wanted) return;
      watcher.disconnect();
      document.getElementById("pause").click();
      window.pausedBy = token;
    });
    watcher.observe(counter, { childList: true, characterData: true, subtree: true });
  }, wanted, token);
  await action();
  await page.waitForFunction((token) => window.pausedBy === token, { timeout: 30000 }, token);
}
// Waits until the page has run `count` more ticks of its playback timer: a frozen page must not
// change over them.
async function waitForTicks(page, count) {
  const from = await page.evaluate(() => Number(document.documentElement.dataset.ticks ?? 0));
  await page.waitForFunction(
    (wanted) => Number(document.documentElement.dataset.ticks ?? 0) >= wanted,
    { polling: "mutation", timeout: 30000 }, from + count);
}
// Waits until the playback timer has stopped, as it does when playback ends: no tick can change
// the page after that.
async function waitUntilStopped(page) {
  await page.waitForFunction(() => document.documentElement.dataset.ticking === "false",
                             { polling: "mutation", timeout: 30000 });
}
// Waits until the counter has reached frame `frame` of the file.
async function waitForFrame(page, frame) {
  await page.waitForFunction((frame) => {
    const shown = /^Frame: (\d+)\//.exec(document.getElementById("counter").textContent);
    return shown !== null && Number(shown[1]) >= frame;
  }, { timeout: 30000 }, frame);
}
async function waitForText(page, id, wanted) {
  await page.waitForFunction((id, wanted) => document.getElementById(id).textContent === wanted,
                             { polling: "mutation", timeout: 30000 }, id, wanted);
}
// Changes a control as typing or dragging does: a new value, then the input event.
async function setControl(page, id, newValue) {
  await page.$eval(`#${id}`, (e, v) => {
    e.value = v;
    e.dispatchEvent(new Event("input", { bubbles: true }));
  }, String(newValue));
}

async function canvas(page) {
  return page.evaluate(() => {
    const c = document.getElementById("picture");
    const bytes = c.width && c.height
      ? c.getContext("2d").getImageData(0, 0, c.width, c.height).data : new Uint8ClampedArray();
    let binary = "";
    for (let i = 0; i < bytes.length; i += 0x8000) {
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    const box = c.getBoundingClientRect();
    return { width: c.width, height: c.height, cssWidth: box.width, cssHeight: box.height,
             ratio: window.devicePixelRatio, data: btoa(binary) };
  });
}

// The least number of CSS pixels at `ratio` that is a whole number of device pixels.
function wholeStep(ratio) {
  for (let q = 1; q <= 64; ++q) if (Math.abs(ratio * q - Math.round(ratio * q)) < 1e-6) return q;
  return 0;
}
// The canvas shows `frame` (256 x rows RGBA) at its top left with every pixel a `block` x `block`
// square of device pixels, and is clear beyond it; the canvas is a whole number of CSS pixels
// that is its backing store's size in device pixels, the least such size that holds the picture.
function checkPicture(shot, frame, block, what) {
  const rows = frame.length / 1024;
  const step = wholeStep(shot.ratio);
  for (const [side, css, picture] of [["width", shot.cssWidth, 256 * block],
                                      ["height", shot.cssHeight, rows * block]]) {
    equal(css * shot.ratio, shot[side], `${what}: canvas's device pixels (${side})`);
    check(Number.isInteger(css) && shot[side] >= picture && (css - step) * shot.ratio < picture,
          `${what}: canvas's ${side} ${css} CSS pixels (${shot[side]} device) for ${picture}`);
  }
  const data = Buffer.from(shot.data, "base64");
  for (let y = 0; y < shot.height; ++y) {
    for (let x = 0; x < shot.width; ++x) {
      const at = 4 * (y * shot.width + x);
      const inside = x < 256 * block && y < rows * block;
      const from = 4 * (Math.floor(y / block) * 256 + Math.floor(x / block));
      for (let c = 0; c < 4; ++c) {
        if (data[at + c] !== (inside ? frame[from + c] : 0)) {
          fail(`${what}: device pixel (${x}, ${y}) is ${[...data.subarray(at, at + 4)]}, ` +
               (inside ? `frame pixel (${from / 4 % 256}, ${Math.floor(from / 1024)}) is ` +
                         `${[...frame.subarray(from, from + 4)]}` : "beyond the picture"));
        }
      }
    }
  }
}
// A PNG as the browsers write their screenshots (8 bits a channel, RGB or RGBA, not interlaced),
// read into { width, height, rgba }.
function readPng(png) {
  let at = 8;
  let width = 0, height = 0, channels = 0;
  const data = [];
  while (at < png.length) {
    const length = png.readUInt32BE(at);
    const type = png.toString("latin1", at + 4, at + 8);
    const body = png.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      check(body[8] === 8 && (body[9] === 2 || body[9] === 6) && body[12] === 0,
            `screenshot's PNG form: depth ${body[8]}, colour type ${body[9]}`);
      channels = body[9] === 6 ? 4 : 3;
    } else if (type === "IDAT") {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const rows = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= channels ? rows[y * stride + x - channels] : 0;
      const b = y > 0 ? rows[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? rows[(y - 1) * stride + x - channels] : 0;
      const p = a + b - c;
      const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      const predicted = [0, a, b, (a + b) >> 1,
                         pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
      rows[y * stride + x] = (line[x] + predicted) & 0xff;
    }
  }
  const rgba = Buffer.alloc(width * height * 4, 0xff);
  for (let i = 0; i < width * height; ++i) rows.copy(rgba, i * 4, i * channels, i * channels + 3);
  return { width, height, rgba };
}
// The device pixels of the screen that show the canvas (within the view, less its scroll bars)
// and differ from `frame` (256 x rows RGBA) enlarged to `block` x `block` squares, or beyond the
// picture from the view's background; how many show the canvas; and where the canvas is on the
// screen, in device pixels.
async function screenDifference(page, frame, block) {
  const { left, top, width, height, viewRight, viewBottom, ratio, background } =
    await page.evaluate(() => {
      const canvas = document.getElementById("picture");
      const box = canvas.getBoundingClientRect();
      const view = document.getElementById("view");
      const shown = view.getBoundingClientRect();
      return { left: box.left, top: box.top, width: canvas.width, height: canvas.height,
               ratio: window.devicePixelRatio,
               background: getComputedStyle(document.body).backgroundColor,
               viewRight: shown.left + view.clientLeft + view.clientWidth,
               viewBottom: shown.top + view.clientTop + view.clientHeight };
    });
  const behind = /^rgb\((\d+), (\d+), (\d+)\)$/.exec(background).slice(1).map(Number);
  const screen = readPng(Buffer.from(await page.screenshot({ type: "png" })));
  const x0 = Math.round(left * ratio), y0 = Math.round(top * ratio);
  const right = Math.min(screen.width, Math.floor(viewRight * ratio) - x0, width);
  const bottom = Math.min(screen.height, Math.floor(viewBottom * ratio) - y0, height);
  const rows = frame.length / 1024;
  let differ = 0;
  for (let y = 0; y < bottom; ++y) {
    for (let x = 0; x < right; ++x) {
      const inside = x < 256 * block && y < rows * block;
      const from = 4 * (Math.floor(y / block) * 256 + Math.floor(x / block));
      const wanted = inside ? frame.subarray(from, from + 3) : behind;
      const at = 4 * ((y0 + y) * screen.width + x0 + x);
      if (screen.rgba[at] !== wanted[0] || screen.rgba[at + 1] !== wanted[1] ||
          screen.rgba[at + 2] !== wanted[2]) ++differ;
    }
  }
  return { differ, of: right * bottom, at: `${left * ratio},${top * ratio}` };
}
function isBlack(shot) {
  const data = Buffer.from(shot.data, "base64");
  for (let i = 0; i < data.length; i += 4) {
    if (data[i] || data[i + 1] || data[i + 2]) return false;
  }
  return data.length > 0;
}
// The largest canvas side the page makes, in device pixels: 16 device pixels a frame pixel.
const kMaxCanvasSide = 4096;
// FNV-1a over the colour bytes: the same in node and in the page (passed as its source).
function frameHash(bytes) {
  let h = 0x811c9dc5;
  for (let i = 0; i < bytes.length; ++i) {
    if (i % 4 === 3) continue;
    h = Math.imul(h ^ bytes[i], 0x01000193) >>> 0;
  }
  return h;
}
const counterFrame = (counter) => Number(/^Frame: (\d+)\//.exec(counter)[1]);

const cases = {
  // Zoom 1, 2 and 6 at device pixel ratios 1, 1.75 and 2: the canvas shows the desktop's frame,
  // and at 1.75 it is clear beyond it, to the next whole size.
  async pixels() {
    const file = make("pixels.qmz", "--height", "40", "--frames", "400", "--pattern", "random",
                      "--seed", "7");
    for (const ratio of [1, 1.75, 2]) {
      await withPage(ratio, async (page) => {
        await pauseAt(page, "Frame: 2/400", () => open(page, file));
        const frame = desktopFrame(file, counterFrame(await text(page, "counter")) - 1);
        for (const zoom of [1, 2, 6]) {
          await setControl(page, "zoom", zoom);
          checkPicture(await canvas(page), frame, blockOf(zoom, ratio),
                       `ratio ${ratio}, zoom ${zoom}`);
        }
      });
    }
  },

  // Counter and seek bar advance; Pause freezes and Resume goes on; seeking by the bar; the end
  // of the file; reopening; Stop; a dropped file.
  async playback() {
    const file = make("play.qmz", "--height", "20", "--frames", "40", "--pattern", "random");
    const other = make("other.qmz", "--height", "30", "--frames", "400", "--pattern", "random",
                       "--seed", "3");
    await withPage(1, async (page) => {
      await pauseAt(page, "Frame: 3/40", () => open(page, file));
      equal(await value(page, "seek"), "3", "seek bar after three ticks");
      equal(await page.$eval("#seek", (e) => e.max), "40", "seek bar's maximum");
      equal(await text(page, "pause"), "Resume", "caption while paused");
      const frozen = await canvas(page);
      checkPicture(frozen, desktopFrame(file, 2), 2, "third frame");
      await waitForTicks(page, 5);
      equal(await text(page, "counter"), "Frame: 3/40", "counter while paused");
      equal((await canvas(page)).data, frozen.data, "picture while paused");

      // Seeking while paused moves the file; the picture follows one tick after Resume.
      await setControl(page, "seek", 30);
      await waitForTicks(page, 5);
      equal(await text(page, "counter"), "Frame: 3/40", "counter after seeking while paused");
      await pauseAt(page, "Frame: 31/40", async () => {
        // Read in the same turn as the click: the next tick may come before another round trip.
        const caption = await page.$eval("#pause", (button) => (button.click(), button.textContent));
        equal(caption, "Pause", "caption after Resume");
      });
      checkPicture(await canvas(page), desktopFrame(file, 30), 2, "frame after seeking to 30");

      // The end: the last frame, then black, the texts kept.
      await page.click("#pause");
      await waitForText(page, "counter", "Frame: 40/40");
      await page.waitForFunction(() => {
        const c = document.getElementById("picture");
        const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
        return d.every((v, i) => i % 4 === 3 || v === 0);
      }, { timeout: 5000 });
      await waitUntilStopped(page);
      equal(await text(page, "counter"), "Frame: 40/40", "counter after the end");
      equal(await value(page, "seek"), "40", "seek bar after the end");

      // Reopening plays from the first record again.
      await pauseAt(page, "Frame: 1/40", () => open(page, file));
      checkPicture(await canvas(page), desktopFrame(file, 0), 2, "first frame after reopening");
      const reopened = await page.evaluate(() => Module._qmz_playing());

      // Stop keeps the last frame and the texts; Pause then does nothing.
      await page.click("#pause");
      await waitForFrame(page, 4);
      await page.click("#stop");
      const stopped = await text(page, "counter");
      const still = await canvas(page);
      checkPicture(still, desktopFrame(file, counterFrame(stopped) - 1), 2, "picture at Stop");
      await waitUntilStopped(page);
      equal(await text(page, "counter"), stopped, "counter after Stop");
      equal((await canvas(page)).data, still.data, "picture after Stop");
      await page.click("#pause");
      equal(await text(page, "pause"), "Pause", "caption after Pause while stopped");

      // Two files dropped at once are not taken, as on the desktop; one file dropped on the page
      // opens as if picked. Files are numbered as they are chosen, so the one dropped alone being
      // the next number after the file that played shows that neither of the two was chosen.
      await dropFile(page, file, other);
      await pauseAt(page, "Frame: 2/400", () => dropFile(page, other));
      checkPicture(await canvas(page), desktopFrame(other, 1), 2, "dropped file's second frame");
      equal(await page.evaluate(() => Module._qmz_playing()), reopened + 1,
            "the file dropped alone is the next chosen after two dropped together");
    });
  },

  // The panel as the desktop's window: its places; typed zooms that apply at once and settle when
  // the field is left; the seek bar's keys, one frame each; no drop taken while a refusal is up.
  async controls() {
    const file = make("controls.qmz", "--height", "20", "--frames", "400", "--pattern", "random");
    const bad = make("bad.qmz", "--height", "255", "--frames", "0", "--tail", "1488");
    await withPage(1, async (page) => {
      checkDesignedPlaces(await placesOf(page), "desktop");
      await checkTabOrder(page, "desktop");
      await checkAccessible(page, "desktop");
      equal(await text(page, "counter"), "Frame: 0/0", "counter at start");
      equal(await value(page, "zoom"), "2", "zoom at start");
      equal(await page.$eval("#seek", (e) => [e.min, e.max, e.value].join(" ")), "1 100 1",
            "seek bar at start");

      await pauseAt(page, "Frame: 2/400", () => open(page, file));
      const leave = () => page.$eval("#zoom", (e) => { e.focus(); e.blur(); });
      const width = () => page.$eval("#picture", (e) => `${e.width}x${e.height}`);
      for (const [typed, now, left, after] of [["9", "2304x180", "6", "1536x120"],
                                               ["", "256x20", "", "256x20"],
                                               ["0", "0x0", "1", "256x20"],
                                               ["3", "768x60", "3", "768x60"]]) {
        await setControl(page, "zoom", typed);
        equal(await width(), now, `canvas with "${typed}" typed`);
        await leave();
        equal(await value(page, "zoom"), left, `field after leaving "${typed}"`);
        equal(await width(), after, `canvas after leaving "${typed}"`);
      }

      await page.focus("#seek");
      const keys = [["PageDown", "3"], ["PageDown", "4"], ["PageUp", "3"], ["ArrowDown", "4"],
                    ["ArrowUp", "3"], ["ArrowDown", "4"]];
      for (const [key, wanted] of keys) {
        await press(page, key);
        equal(await value(page, "seek"), wanted, `seek bar after ${key}`);
      }
      // The keys sought: the next frame shown is the one after the bar's position.
      await pauseAt(page, "Frame: 5/400", () => page.click("#pause"));
      checkPicture(await canvas(page), desktopFrame(file, 4), 3, "frame after the keys");
      // Space and Enter press the focused button.
      await page.focus("#zoom");
      await press(page, "Tab");
      await press(page, "Space");
      equal(await text(page, "pause"), "Pause", "caption after Space on Resume");
      await press(page, "Enter");
      equal(await text(page, "pause"), "Resume", "caption after Enter on Pause");

      await open(page, bad);
      await page.waitForFunction(() => document.getElementById("refusal").open, { timeout: 10000 });
      await page.evaluate(() => {
        window.chosen = 0;
        const choose = Module._qmz_choose;
        Module._qmz_choose = (...args) => (++window.chosen, choose(...args));
      });
      await dropFile(page, file);
      equal(await page.evaluate(() => window.chosen), 0, "files taken while the refusal is up");
      await page.click("#refusal button");
      // The dialog tells the page it was answered by an event that follows the click.
      await page.waitForFunction(() => Module._qmz_takes_drop(1) === 1, { timeout: 10000 });
      await pauseAt(page, "Frame: 1/400", () => dropFile(page, file));
    });
  },

  // A phone's width (360 CSS pixels; in Chromium also as a phone, by its device emulation) and a
  // window just as wide as the panel's designed places: every control whole and within the page,
  // the page never shifted, the seek bar reaching the end of a file by touch or click, the
  // refusal centred and whole, and the page accessible.
  async narrow() {
    const file = make("narrow.qmz", "--height", "40", "--frames", "400", "--pattern", "random",
                      "--seed", "9");
    const bad = make("a-recording-whose-name-is-longer-than-any-phone-is-wide-0123456789.qmz",
                     "--height", "255", "--frames", "0", "--tail", "1488");
    // The panel's designed places hold from the seek bar's right edge plus its left margin on.
    await withPage(1, async (page) => {
      checkDesignedPlaces(await placesOf(page), "521 pixels wide");
    }, { width: 521 });
    // Firefox takes touches from WebDriver BiDi as a touch screen's (pointer and touch events);
    // it has no device emulation of a phone.
    const phones = [{ name: "360 pixels wide", ratio: 1, touch: firefox }];
    if (!firefox) phones.push({ name: "a phone", ratio: 3, mobile: true, touch: true });
    for (const { name, ratio, mobile, touch } of phones) {
      await withPage(ratio, async (page) => {
        const layout = await page.evaluate(() => ({
          width: window.innerWidth, scale: window.visualViewport.scale,
          scrollWidth: document.documentElement.scrollWidth,
        }));
        equal(`${layout.width} ${layout.scale} ${layout.scrollWidth}`, "360 1 360",
              `${name}: layout viewport, its scale and the page's width`);
        const boxes = await page.evaluate(() => Object.fromEntries(
          ["open", "pause", "stop", "counter", "zoom-label", "zoom", "fps", "seek", "panel", "view"]
            .map((id) => {
              const r = document.getElementById(id).getBoundingClientRect();
              return [id, { left: r.left, top: r.top, right: r.right, bottom: r.bottom,
                            width: r.width, height: r.height }];
            })));
        const controls = ["open", "pause", "stop", "counter", "zoom-label", "zoom", "fps", "seek"];
        for (const id of controls) {
          const b = boxes[id];
          check(b.width > 0 && b.left >= 0 && b.right <= 360 && b.top >= boxes.panel.top &&
                b.bottom <= boxes.panel.bottom, `${name}: ${id} not whole: ${JSON.stringify(b)}`);
          for (const other of controls.filter((o) => o > id)) {
            const o = boxes[other];
            check(b.right <= o.left || o.right <= b.left || b.bottom <= o.top || o.bottom <= b.top,
                  `${name}: ${id} and ${other} overlap`);
          }
        }
        // Buttons and the zoom field keep their designed sizes; the seek bar fits the page.
        for (const [id, size] of [["open", "72 25"], ["pause", "48 25"], ["stop", "49 25"],
                                  ["zoom", "57 22"]]) {
          equal(`${boxes[id].width} ${boxes[id].height}`, size, `${name}: ${id}'s size`);
        }
        equal(boxes.seek.width, 344, `${name}: seek bar's width`);
        equal(`${boxes.view.top} ${boxes.view.width}`, `${boxes.panel.bottom} 360`,
              `${name}: the view below the panel`);
        await checkTabOrder(page, name);
        await checkAccessible(page, name);

        // The last part of the file is in reach: a touch (in Chromium's 360-pixel window, a
        // click) near the seek bar's right end seeks there.
        await pauseAt(page, "Frame: 2/400", () => open(page, file));
        const at = { x: boxes.seek.left + 0.95 * boxes.seek.width,
                     y: (boxes.seek.top + boxes.seek.bottom) / 2 };
        await page.evaluate(() => {
          window.pointers = [];
          addEventListener("pointerdown", (event) => window.pointers.push(event.pointerType),
                           { capture: true });
        });
        if (touch) await page.touchscreen.tap(at.x, at.y);
        else await page.mouse.click(at.x, at.y);
        equal(await page.evaluate(() => window.pointers.join(" ")), touch ? "touch" : "mouse",
              `${name}: the pointer that pressed the seek bar`);
        const sought = Number(await value(page, "seek"));
        check(sought > 350, `${name}: seek bar after a touch at 95 %: ${sought}`);
        await pauseAt(page, `Frame: ${sought + 1}/400`, () => page.click("#pause"));
        checkPicture(await canvas(page), desktopFrame(file, sought), 2 * ratio,
                     `${name}: frame after seeking`);
        await page.screenshot({ path: path.join(work, `${name.replaceAll(" ", "-")}.png`) });

        await open(page, bad);
        await page.waitForFunction(() => document.getElementById("refusal").open,
                                   { timeout: 10000 });
        const refusal = await page.evaluate(() => {
          const r = document.getElementById("refusal").getBoundingClientRect();
          const ok = document.querySelector("#refusal button").getBoundingClientRect();
          const text = document.getElementById("refusal-text");
          return { left: r.left, right: r.right, top: r.top, bottom: r.bottom,
                   okRight: ok.right, okBottom: ok.bottom,
                   overflows: text.scrollWidth > text.clientWidth };
        });
        check(refusal.left >= 0 && refusal.right <= 360 && refusal.top >= 0 &&
              refusal.bottom <= 640 && refusal.okRight <= refusal.right && !refusal.overflows &&
              Math.abs(refusal.left - (360 - refusal.right)) <= 1,
              `${name}: refusal not whole and centred: ${JSON.stringify(refusal)}`);
        await checkAccessible(page, `${name}, with a refusal`);
        await page.screenshot({ path: path.join(work, `${name.replaceAll(" ", "-")}-refusal.png`) });
      }, { width: 360, height: 640, mobile });
    }
  },

  // The desktop's refusals, word for word, and silence for a file under 1024 bytes. Each is
  // opened while another file plays, which it ends, as on the desktop.
  async refusals() {
    const playing = make("playing.qmz", "--height", "10", "--frames", "4000");
    const short = path.join(work, "short.qmz");
    fs.writeFileSync(short, Buffer.alloc(1023));
    const folder = path.join(work, "folder.qmz");
    fs.mkdirSync(folder);
    const table = [
      { name: "no whole frame", file: make("nowhole.qmz", "--height", "255", "--frames", "0",
                                           "--tail", "1488"),
        says: (t) => t === "\"nowhole.qmz\" holds no whole frame." },
      // Chosen, then deleted before the page reads it.
      { name: "gone", file: make("gone.qmz", "--height", "10", "--frames", "3"), vanishes: true,
        says: (t) => t.startsWith("Cannot open \"gone.qmz\": ") && t.endsWith(".") },
      // WebDriver BiDi hands Firefox no folder (input.setFiles: "Is directory"), and no page can
      // make a File of one.
      { name: "a folder", file: folder, skip: firefox,
        says: (t) => t.startsWith("Cannot open \"folder.qmz\": ") && t.endsWith(".") },
      { name: "under 1024 bytes", file: short, says: null },
    ];
    await withPage(1, async (page) => {
      for (const { name, file, says, vanishes } of table.filter((entry) => !entry.skip)) {
        await open(page, playing);
        await waitForFrame(page, 2);
        await (vanishes ? dropVanished(page, file) : open(page, file));
        if (says !== null) {
          await page.waitForFunction(() => document.getElementById("refusal").open,
                                     { timeout: 10000 });
        }
        // Opening ends the earlier playback first, and the refusal (if any) comes with it.
        await waitUntilStopped(page);
        const shown = await page.$eval("#refusal", (e) => e.open);
        const message = await text(page, "refusal-text");
        if (says === null) {
          equal(shown, false, `${name}: a refusal shown`);
          continue;
        }
        check(shown && says(message), `${name}: refusal ${JSON.stringify(message)}`);
        await page.click("#refusal button");
        equal(await page.$eval("#refusal", (e) => e.open), false, `${name}: refusal closed by OK`);
      }
    });
  },

  // Files opened about a tick apart, over and over: every frame painted is a frame of the file
  // the counter names, never the previous file's picture under the new file's counter.
  async rapid_opens() {
    const files = {
      300: make("first.qmz", "--height", "20", "--frames", "300", "--pattern", "random",
                "--seed", "1"),
      305: make("second.qmz", "--height", "20", "--frames", "305", "--pattern", "random",
                "--seed", "2"),
    };
    await withPage(1, async (page) => {
      await setControl(page, "zoom", 1);
      const input = await page.evaluateHandle(() => {
        const element = document.createElement("input");
        element.type = "file";
        element.multiple = true;
        return element;
      });
      await input.uploadFile(files[300], files[305]);
      const painted = await input.evaluate(async (element, hashSource, opens) => {
        const hash = new Function(`return ${hashSource}`)();
        const counter = document.getElementById("counter");
        const picture = document.getElementById("picture");
        const shots = [];
        const watcher = new MutationObserver(() => {
          const data = picture.getContext("2d")
            .getImageData(0, 0, picture.width, picture.height).data;
          shots.push({ counter: counter.textContent, hash: hash(data) });
        });
        watcher.observe(counter, { childList: true, characterData: true, subtree: true });
        const drop = (file) => {
          const transfer = new DataTransfer();
          transfer.items.add(file);
          document.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, cancelable: true }));
        };
        // The pace of a person opening files in a hurry: 70 to 86 ms apart.
        for (let i = 0; i < opens; ++i) {
          drop(element.files[i % 2]);
          await new Promise((done) => setTimeout(done, 70 + (i * 7) % 17));
        }
        // The last file then plays on to its third frame.
        const last = `/${element.files[(opens - 1) % 2] === element.files[0] ? 300 : 305}`;
        await new Promise((done) => {
          const check = () => {
            const shown = shots.filter((s) => s.counter.endsWith(last));
            if (shown.length && /^Frame: (\d+)\//.exec(shown.at(-1).counter)[1] >= 3) done();
            else setTimeout(check, 20);
          };
          check();
        });
        watcher.disconnect();
        return shots;
      }, frameHash.toString(), 40);
      console.log(`${painted.length} frames painted`);
      const expected = new Map();
      const wrong = painted.filter(({ counter, hash }) => {
        const [, frame, count] = /^Frame: (\d+)\/(\d+)$/.exec(counter);
        const key = `${count}:${frame}`;
        if (!expected.has(key)) {
          expected.set(key, frameHash(desktopFrame(files[count], Number(frame) - 1)));
        }
        return expected.get(key) !== hash;
      });
      equal(wrong.map((s) => s.counter).join(", "), "",
            `frames (of ${painted.length}) showing another picture than the counter's`);
    });
  },

  // What reaches the screen at the ratios displays and phones use, by the system's scale and (in
  // Chromium) by device emulation: every device pixel of the picture on the screenshot is the
  // desktop's frame pixel, and every one beyond it in the canvas the view's background, zooms 1
  // to 3, on the desktop's page and on a phone's. Chromium's emulation paints a canvas into a
  // rectangle of whole CSS pixels and then scales it, which the canvas's whole sizes leave one to
  // one.
  async screen() {
    const file = make("screen.qmz", "--height", "30", "--frames", "400", "--pattern", "random",
                      "--seed", "11");
    const frame = desktopFrame(file, 0);
    const ratios = [1, 1.25, 1.5, 1.75, 2, 2.625, 3];
    const ways = firefox ? [{ name: "system scale", emulate: false }]
      : [{ name: "system scale", emulate: false }, { name: "emulation", emulate: true }];
    const faults = [];
    for (const way of ways) {
      for (const ratio of ratios) {
        const measure = async (page, width) => {
          for (const zoom of [1, 2, 3]) {
            await setControl(page, "zoom", zoom);
            const block = blockOf(zoom, ratio);
            const { differ, of, at } = await screenDifference(page, frame, block);
            const what = `${way.name}, ratio ${shownRatio(ratio).toFixed(4)}, ${width} wide, ` +
                         `zoom ${zoom}`;
            console.log(`${what}: ${differ} of ${of} device pixels differ (picture at ${at})`);
            if (differ) faults.push(what);
          }
        };
        if (firefox) {
          // One Firefox a ratio, its window narrowed: the panel flows and the canvas moves
          // with the view.
          await withPage(ratio, async (page) => {
            await pauseAt(page, "Frame: 1/400", () => open(page, file));
            await measure(page, kDesktop.width);
            await page.setViewport({ width: 360, height: kDesktop.height });
            await page.waitForFunction(() => document.getElementById("panel").offsetHeight >
                                             document.getElementById("open").offsetHeight * 2);
            await measure(page, 360);
          });
          continue;
        }
        for (const width of [kDesktop.width, 360]) {
          await withPage(ratio, async (page) => {
            await pauseAt(page, "Frame: 1/400", () => open(page, file));
            await measure(page, width);
          }, { width, emulate: way.emulate, mobile: way.emulate && width === 360 });
        }
      }
    }
    equal(faults.join("; "), "", "pictures not exact on the screen");
  },

  // Typed zooms far beyond the field's range: the canvas stays within what a canvas holds in
  // bounded memory, every frame pixel still an equal block, and the renderer stays small.
  async large_zoom() {
    const file = make("zoom.qmz", "--height", "8", "--frames", "400", "--pattern", "random",
                      "--seed", "5");
    const frame = desktopFrame(file, 0);
    for (const ratio of [1, 2]) {
      await withPage(ratio, async (page, browser) => {
        await pauseAt(page, "Frame: 1/400", () => open(page, file));
        for (const zoom of [60, 127, 261, 2147483647]) {
          await setControl(page, "zoom", zoom);
          const shot = await canvas(page);
          checkPicture(shot, frame, kMaxCanvasSide / 256, `ratio ${ratio}, zoom ${zoom}`);
          const anon = rendererMemory(browser.process().pid);
          check(anon > 0 && anon <= 512 << 20,
                `zoom ${zoom}: a renderer's anonymous memory: ${anon} bytes`);
        }
        // Within the cap the zoom is exact.
        await setControl(page, "zoom", 9);
        checkPicture(await canvas(page), frame, Math.min(9 * ratio, kMaxCanvasSide / 256),
                     `ratio ${ratio}, zoom 9`);
      });
    }
  },

  // A 5 GiB sparse file: it opens at once, seeks near its end and plays there, and the page
  // never holds more than a few records of it.
  async huge_file() {
    const small = make("small.qmz", "--height", "16", "--frames", "3", "--pattern", "random");
    const frameSize = 256 * 16 + 512;
    const bytes = fs.readFileSync(small);
    const record = (n) => bytes.subarray(512 + n * frameSize, 512 + (n + 1) * frameSize);
    const huge = path.join(work, "huge.qmz");
    const size = 5 * 2 ** 30;
    const count = Math.floor((size - 512) / frameSize);
    const fd = fs.openSync(huge, "w");
    try {
      fs.writeSync(fd, bytes.subarray(0, 512 + frameSize), 0, 512 + frameSize, 0);
      for (let n = 0; n < 3; ++n) {
        fs.writeSync(fd, record(n), 0, frameSize, 512 + (count - 3 + n) * frameSize);
      }
      fs.ftruncateSync(fd, size);
    } finally {
      fs.closeSync(fd);
    }
    await withPage(1, async (page, browser) => {
      await pauseAt(page, `Frame: 1/${count}`, () => open(page, huge));
      checkPicture(await canvas(page), desktopFrame(small, 0), 2, "first frame");
      await setControl(page, "seek", count - 3);
      await pauseAt(page, `Frame: ${count - 1}/${count}`, () => page.click("#pause"));
      checkPicture(await canvas(page), desktopFrame(small, 1), 2, "a frame past 5 GiB - 10 KiB");
      await pauseAt(page, `Frame: ${count}/${count}`, () => page.click("#pause"));
      checkPicture(await canvas(page), desktopFrame(small, 2), 2, "last frame");

      const wasm = await page.evaluate(() => Module.HEAPU8.length);
      check(wasm <= 32 << 20, `WebAssembly memory ${wasm} bytes`);
      // Firefox tells no page its heap; its content process's memory below holds it.
      const heap = firefox ? "not told" : (await page.metrics()).JSHeapUsedSize;
      check(firefox || heap <= 32 << 20, `JavaScript heap ${heap} bytes`);
      const anon = rendererMemory(browser.process().pid);
      check(anon > 0 && anon <= 256 << 20, `a renderer's anonymous memory: ${anon} bytes`);
      console.log(`memory: wasm ${wasm}, JS heap ${heap}, renderer anonymous ${anon} bytes`);
    });
  },
};

// The largest anonymous resident memory (heap, not mapped files) of the browser's renderer
// processes (Firefox's content processes), in bytes: where a file read into memory would show.
function rendererMemory(browserPid) {
  const parent = new Map();
  for (const pid of fs.readdirSync("/proc").filter((p) => /^\d+$/.test(p))) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
      parent.set(Number(pid), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
    } catch {}  // gone meanwhile
  }
  const descends = (pid) => {
    for (let p = pid; p > 1; p = parent.get(p) ?? 0) if (p === browserPid) return true;
    return false;
  };
  let largest = 0;
  for (const pid of parent.keys()) {
    try {
      if (!descends(pid)) continue;
      if (!fs.readFileSync(`/proc/${pid}/cmdline`, "utf8").split(/[\0 ]/)
        .includes(firefox ? "-isForBrowser" : "--type=renderer")) continue;
      const status = fs.readFileSync(`/proc/${pid}/status`, "utf8");
      largest = Math.max(largest, 1024 * Number(/RssAnon:\s+(\d+)/.exec(status)[1]));
    } catch {}
  }
  return largest;
}

if (!(testCase in cases)) {
  console.error(`unknown case ${testCase}; known: ${Object.keys(cases).join(", ")}`);
  process.exit(2);
}
try {
  await cases[testCase]();
  console.log(`${testCase} in ${browserName}: passed`);
  process.exit(0);
} catch (error) {
  console.error(`${testCase} in ${browserName}: ${error.stack ?? error}`);
  process.exit(1);
}
