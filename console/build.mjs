// Bundles the console's page into one folder the server serves at /admin (build/console by
// default): index.html, console.js and console.css, each with a gzip copy. Everything the page
// runs is in the bundle; it loads nothing from elsewhere.
import { build } from "esbuild";
import { copyFile, mkdir, readFile, writeFile } from "node:fs/promises";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { gzipSync } from "node:zlib";

const here = dirname(fileURLToPath(import.meta.url));
const out = resolve(process.argv[2] || join(here, "..", "build", "console"));
await mkdir(out, { recursive: true });
await build({
  entryPoints: [join(here, "src", "main.js")],
  bundle: true,
  minify: true,
  format: "esm",
  target: ["es2022"],
  outfile: join(out, "console.js"),
  legalComments: "linked",
  logLevel: "warning",
});
await copyFile(join(here, "src", "index.html"), join(out, "index.html"));
await copyFile(join(here, "src", "style.css"), join(out, "console.css"));
for (const name of ["index.html", "console.js", "console.css"])
  await writeFile(join(out, name + ".gz"), gzipSync(await readFile(join(out, name)), { level: 9 }));
console.log(`console page in ${out}/`);
