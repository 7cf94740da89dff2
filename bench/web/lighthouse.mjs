// Lighthouse's mobile and desktop runs of a served page, in Debian's
// Chromium: the four category scores, the paint and shift figures and the
// longest main-thread task, one line per preset: the median of RUNS runs
// (by performance score; 3 unless told), since one run on a busy machine
// may be far off.
//
//   node bench/web/lighthouse.mjs URL [REPORT_DIR [RUNS]]
//
// The JSON reports are kept in REPORT_DIR (default: build/web/lighthouse).
// It prints figures and fails only when Lighthouse itself cannot run.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

const here = path.dirname(new URL(import.meta.url).pathname);
const [url, reportDir = path.join(here, "../../build/web/lighthouse"), runs = "3"] = process.argv.slice(2);
fs.mkdirSync(reportDir, { recursive: true });

const chromium = execFileSync("sh", ["-c", "command -v chromium"]).toString().trim();
const flags = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
  "--disable-component-update", "--disable-sync"];
if (os.userInfo().uid === 0) flags.push("--no-sandbox");

const categories = ["performance", "accessibility", "best-practices", "seo"];
const rows = [];
for (const [preset, options] of [["mobile", []], ["desktop", ["--preset=desktop"]]]) {
  const results = [];
  for (let run = 1; run <= Number(runs); ++run) {
    const report = path.join(reportDir, `${preset}-${run}.json`);
    execFileSync(process.execPath, [path.join(here, "node_modules/lighthouse/cli/index.js"), url, ...options,
      `--only-categories=${categories.join(",")}`, "--output=json", `--output-path=${report}`, "--quiet",
      `--chrome-flags=${flags.join(" ")}`], { env: { ...process.env, CHROME_PATH: chromium }, stdio: "inherit" });
    const result = JSON.parse(fs.readFileSync(report, "utf8"));
    if (result.runtimeError) console.log(`${preset}: Lighthouse says ${result.runtimeError.code}: ${result.runtimeError.message}`);
    results.push(result);
  }
  const score = (result, c) => result.categories[c].score === null ? "-" : String(Math.round(result.categories[c].score * 100));
  results.sort((a, b) => a.categories.performance.score - b.categories.performance.score);
  console.log(`${preset}: performance of the ${results.length} runs ${results.map((r) => score(r, "performance")).join(" ")}`);
  const result = results[Math.floor(results.length / 2)];
  const audit = (name) => result.audits[name];
  const ms = (name) => `${(audit(name).numericValue / 1000).toFixed(2)} s`;
  const tasks = audit("long-tasks").details?.items ?? [];
  const longest = tasks.reduce((a, b) => (b.duration > (a?.duration ?? -1) ? b : a), null);
  rows.push([preset, ...categories.map((c) => score(result, c)),
    ms("first-contentful-paint"), ms("largest-contentful-paint"),
    `${audit("total-blocking-time").numericValue.toFixed(0)} ms`,
    audit("cumulative-layout-shift").numericValue.toFixed(3),
    longest ? `${longest.duration.toFixed(0)} ms (${String(longest.url).split("/").pop() || longest.url})` : "none over 50 ms"]);
  for (const c of categories) {
    const failing = result.categories[c].auditRefs
      .filter((ref) => ref.weight > 0 && audit(ref.id).score !== null && audit(ref.id).score < 1)
      .map((ref) => `${ref.id} ${audit(ref.id).displayValue ?? Math.round(audit(ref.id).score * 100)}`);
    if (c !== "performance" && failing.length) console.log(`${preset} ${c} misses: ${failing.join(", ")}`);
  }
}
const head = ["run", "performance", "accessibility", "best practices", "SEO", "FCP", "LCP", "TBT", "CLS", "longest task"];
console.log(`| ${head.join(" | ")} |`);
console.log(`|${head.map(() => "---").join("|")}|`);
for (const row of rows) console.log(`| ${row.join(" | ")} |`);
