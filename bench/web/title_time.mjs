// The time from a page's start to its title screen ("[ Press Space Bar ]"
// on the board's row 24), cold (a first visit: every file from the
// network) and warm (the loads after it, from the service worker's cache).
// The browser tests print it with their figures; run alone, it prints it
// for a served page in Debian's Chromium:
//
//   node bench/web/title_time.mjs URL
//
// (tools/lighthouse.sh runs it on two cores.)  The pages given are
// Playwright's (playwright-core from tests/browser/node_modules).

// Performance.now() at the first animation frame that shows the title, in
// a load of `url`.
export async function timeToTitle(page, url) {
  await page.goto(url, { waitUntil: "domcontentloaded" });
  const shown = await page.waitForFunction(() => {
    const line = window.marvon_terminal?.buffer.active.getLine(23);
    return line && line.translateToString().includes("[ Press Space Bar ]") ? performance.now() : 0;
  }, null, { polling: "raf", timeout: 30000 });
  return shown.jsonValue();
}

// Waits until the page's service worker has every file and answers the
// page's requests.
export async function serviceWorkerInCharge(page) {
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: 30000 });
  await page.evaluate(() => navigator.serviceWorker.ready);
}

// `loads` loads of `url` in `page`, whose context is fresh: the first is
// cold, the others warm, once the worker has taken the files.  `after(load)`
// runs once each load is done and its requests are over.
export async function titleTimes(page, url, loads, after = async () => {}) {
  const times = [];
  for (let load = 0; load < loads; ++load) {
    times.push(await timeToTitle(page, url));
    await page.waitForLoadState("networkidle");
    if (load === 0) await serviceWorkerInCharge(page);
    await after(load);
  }
  return times;
}

export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length / 2;
  return sorted.length % 2 ? sorted[Math.floor(middle)] : (sorted[middle - 1] + sorted[middle]) / 2;
}

// Run alone: three fresh visits of five loads each.
if (import.meta.url === `file://${process.argv[1]}`) {
  const { createRequire } = await import("node:module");
  const { execFileSync } = await import("node:child_process");
  const path = await import("node:path");
  const here = path.dirname(new URL(import.meta.url).pathname);
  const { chromium } = createRequire(path.join(here, "../../tests/browser/package.json"))("playwright-core");
  const browser = await chromium.launch({
    executablePath: execFileSync("sh", ["-c", "command -v chromium"]).toString().trim(),
    headless: true,
    args: ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync"],
  });
  const cold = [];
  const warm = [];
  for (let visit = 0; visit < 3; ++visit) {
    const context = await browser.newContext({ viewport: { width: 800, height: 700 } });
    const times = await titleTimes(await context.newPage(), process.argv[2], 5);
    cold.push(times[0]);
    warm.push(...times.slice(1));
    await context.close();
  }
  await browser.close();
  const span = (values) => `${median(values).toFixed(0)} ms (${Math.min(...values).toFixed(0)} to ${Math.max(...values).toFixed(0)})`;
  console.log(`time to the title, cold (median of ${cold.length} first visits)  ${span(cold)}`);
  console.log(`time to the title, warm (median of ${warm.length} loads)         ${span(warm)}`);
}
