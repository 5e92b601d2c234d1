// The page's figures for the README (a measurement, not a test): the first frame after the
// page began loading, over five loads from a loopback server, and the frame rate of the phone-
// sized page (390×844 at a device pixel ratio of 3) through a bomb's blast on the Wall, the page
// served by smashwick-server on loopback.
//   node measure.mjs [PIXEL_RATIO]   (after make web and the release server; the ratio defaults to 3)
import { startServer, launch, phone, tap, touch, frames } from "./support.mjs";

const site = await startServer();
const browser = await launch();
const ratio = Number(process.argv[2] || 3);

const firsts = [];
for (let i = 0; i < 5; ++i) {
  const { context, page } = await phone(browser);
  await page.goto(site.origin + "/?scene=Wall");
  const at = await page.waitForFunction(() => window.smashwickFirstFrameAt, null, { timeout: 30000 });
  firsts.push(Math.round(await at.jsonValue()));
  await context.close();
}
firsts.sort((a, b) => a - b);
console.log(`first frame (ms after the page began loading): ${firsts.join(", ")}`);

const { context, page } = await phone(browser, ratio);
await page.goto(site.origin + "/?scene=Wall");
await tap(page, "acceptButton");
await tap(page, "playButton");
await tap(page, "Bomb UI");
const box = await page.evaluate(() => {
  const r = document.getElementById("canvas").getBoundingClientRect();
  return { x: r.left + r.width / 2, y: r.top + r.height * 0.62 };
});
await touch(page, "touchStart", [[box.x, box.y]]);
await frames(page, 2);
await touch(page, "touchEnd", []);
// Five seconds from the throw: the fuse, the blast and the fall.
const sample = await page.evaluate(() => new Promise((resolve) => {
  const gaps = [];
  let last = performance.now();
  const startFrame = window.smashwickReport().frame;
  const start = last;
  function tick(now) {
    gaps.push(now - last);
    last = now;
    if (now - start < 5000) requestAnimationFrame(tick);
    else resolve({ gaps, frames: window.smashwickReport().frame - startFrame, ms: now - start,
                   destruction: window.smashwickReport().destruction });
  }
  requestAnimationFrame(tick);
}));
sample.gaps.sort((a, b) => a - b);
const fps = (1000 * sample.frames) / sample.ms;
console.log(`Wall bomb at 390x844 (pixel ratio ${ratio}): ${fps.toFixed(1)} game frames/s over 5 s, ` +
            `worst gap ${sample.gaps[sample.gaps.length - 1].toFixed(1)} ms, ` +
            `99th percentile ${sample.gaps[Math.floor(sample.gaps.length * 0.99)].toFixed(1)} ms, ` +
            `destruction ${sample.destruction.toFixed(1)}`);
await context.close();
await browser.close();
await site.close();
