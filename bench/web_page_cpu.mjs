// The web page's costs in Chromium, on a QMZ file: the page's weight, the time from navigation to
// a page ready to open a file and from a chosen file to its first frame, and the CPU time of all
// of Chromium's processes per displayed frame over a window of playing at a given zoom.
//   node web_page_cpu.mjs PAGE FILE [SECONDS] [ZOOM]
// Headless unless DISPLAY is set and HEADFUL=1, when the browser opens a real window there;
// XVFB_PID names that display's server, whose CPU over the window is given too.
// Prints one line per figure; used by web_side_by_side.sh.
import fs from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { pathToFileURL } from "node:url";

const require = createRequire(new URL("../tests/web/package.json", import.meta.url));
const puppeteer = require("puppeteer-core");

const [pagePath, file, seconds = "10", zoom = "2"] = process.argv.slice(2);
const tickMs = 78;
const headful = process.env.HEADFUL === "1" && !!process.env.DISPLAY;
const profile = fs.mkdtempSync(path.join(process.env.TMPDIR ?? "/tmp", "qmz-web-bench-"));

// On-CPU nanoseconds of a process and every process under it (all their threads), by Chromium's
// process type (browser, renderer, gpu-process, utility, zygote).
function treeCpuNs(root) {
  const parent = new Map();
  for (const pid of fs.readdirSync("/proc").filter((p) => /^\d+$/.test(p))) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
      parent.set(Number(pid), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
    } catch {}
  }
  const byType = { total: 0 };
  for (const pid of parent.keys()) {
    let p = pid;
    while (p > 1 && p !== root) p = parent.get(p) ?? 0;
    if (p !== root) continue;
    try {
      const type = /--type=([\w-]+)/.exec(fs.readFileSync(`/proc/${pid}/cmdline`, "utf8"))?.[1] ?? "browser";
      for (const task of fs.readdirSync(`/proc/${pid}/task`)) {
        const ns = Number(fs.readFileSync(`/proc/${pid}/task/${task}/schedstat`, "utf8").split(" ")[0]);
        byType[type] = (byType[type] ?? 0) + ns;
        byType.total += ns;
      }
    } catch {}
  }
  return byType;
}

const browser = await puppeteer.launch({
  executablePath: "/usr/bin/chromium",
  headless: !headful,
  args: [
    ...(headful ? [] : ["--headless=new"]), "--no-sandbox", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", "--no-first-run", "--disable-gpu",
    "--window-size=600,560",
  ],
  defaultViewport: { width: 568, height: 501, deviceScaleFactor: 1 },
  userDataDir: profile,
});
try {
  const page = await browser.newPage();
  await page.goto(pathToFileURL(pagePath).href);
  await page.waitForSelector("html[data-ready]");
  const ready = await page.evaluate(() => performance.getEntriesByName("qmz-ready")[0].startTime);
  await page.$eval("#zoom", (e, z) => {
    e.value = z;
    e.dispatchEvent(new Event("input", { bubbles: true }));
  }, zoom);
  await page.evaluate(() => {
    const counter = document.getElementById("counter");
    new MutationObserver((_, watcher) => {
      window.firstFrameAt = performance.now();
      watcher.disconnect();
    }).observe(counter, { childList: true, characterData: true, subtree: true });
  });
  const [chooser] = await Promise.all([page.waitForFileChooser(), page.click("#open")]);
  const chosenAt = await page.evaluate(() => performance.now());
  await chooser.accept([file]);
  await page.waitForFunction(() => window.firstFrameAt !== undefined);
  const firstFrame = await page.evaluate((t) => window.firstFrameAt - t, chosenAt);
  if (process.env.PAGE_TWEAK) await page.evaluate(process.env.PAGE_TWEAK);
  await new Promise((done) => setTimeout(done, 2000));  // warm-up
  // The page's own work per tick: the core's tick (read, decode, widen, the texts) and the
  // canvas calls it makes, timed inside the page.
  await page.evaluate(() => {
    const tick = Module._qmz_tick;
    window.tickWork = { ms: 0, ticks: 0 };
    Module._qmz_tick = () => {
      const start = performance.now();
      tick();
      window.tickWork.ms += performance.now() - start;
      ++window.tickWork.ticks;
    };
  });
  await page.evaluate(() => {
    window.rates = [];
    const fps = document.getElementById("fps");
    new MutationObserver(() => window.rates.push(fps.textContent))
        .observe(fps, { childList: true, characterData: true, subtree: true });
  });
  const pid = browser.process().pid;
  const xvfb = Number(process.env.XVFB_PID ?? 0);
  const x0 = xvfb ? treeCpuNs(xvfb).total : 0;
  const c0 = treeCpuNs(pid);
  const t0 = process.hrtime.bigint();
  const f0 = await page.$eval("#counter", (e) => Number(/(\d+)\//.exec(e.textContent)[1]));
  await new Promise((done) => setTimeout(done, Number(seconds) * 1000));
  const c1 = treeCpuNs(pid);
  const x1 = xvfb ? treeCpuNs(xvfb).total : 0;
  const t1 = process.hrtime.bigint();
  const f1 = await page.$eval("#counter", (e) => Number(/(\d+)\//.exec(e.textContent)[1]));
  const elapsedMs = Number(t1 - t0) / 1e6;
  const due = elapsedMs / tickMs;
  console.log(`page weight: ${fs.statSync(pagePath).size} bytes`);
  console.log(`navigation to ready: ${ready.toFixed(1)} ms`);
  console.log(`file chosen to first frame: ${firstFrame.toFixed(1)} ms`);
  console.log(`frames shown: ${f1 - f0} of ${due.toFixed(1)} due`);
  const perFrame = (type) => ((c1[type] - (c0[type] ?? 0)) / 1e3 / due).toFixed(1);
  console.log(`cpu per frame: ${perFrame("total")} us (zoom ${zoom}, ${headful ? "window" : "headless"})`);
  for (const type of Object.keys(c1).filter((t) => t !== "total")) {
    console.log(`  of which ${type}: ${perFrame(type)} us`);
  }
  console.log(`rate meter during the window: ${(await page.evaluate(() => window.rates)).join(", ")}`);
  const work = await page.evaluate(() => window.tickWork);
  console.log(`the page's own work: ${(1000 * work.ms / work.ticks).toFixed(1)} us a tick`);
  if (xvfb) console.log(`X server: ${((x1 - x0) / 1e3 / due).toFixed(1)} us per frame`);
} finally {
  await browser.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
