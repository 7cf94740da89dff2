// The build's own way of writing the page's service worker, for tests that
// make new builds of a copy of the page: page_sw.cmake in the build folder
// names the worker's template, the list of the page's files and the script
// that writes the worker (page_cache.cmake).
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

// What page_sw.cmake in `buildDir` names: { template, fileList, script, names }.
export function pageBuild(buildDir) {
  const glue = fs.readFileSync(path.join(buildDir, "page_sw.cmake"), "utf8");
  const setting = (pattern) => {
    const found = pattern.exec(glue);
    if (!found) throw new Error(`${buildDir}/page_sw.cmake has no ${pattern}`);
    return found[1];
  };
  const fileList = setting(/set\(FILE_LIST "([^"]+)"\)/);
  return {
    template: setting(/set\(TEMPLATE "([^"]+)"\)/),
    fileList,
    script: setting(/include\("([^"]+)"\)/),
    names: fs.readFileSync(fileList, "utf8").split("\n").filter(Boolean),
  };
}

// Writes the worker of the page in `dir` as the build does, from
// `template` (the build's own by default).
export function writeWorker(build, dir, template = build.template) {
  execFileSync("cmake", [`-DPAGE_DIR=${dir}`, `-DTEMPLATE=${template}`, `-DFILE_LIST=${build.fileList}`, "-P", build.script]);
}
