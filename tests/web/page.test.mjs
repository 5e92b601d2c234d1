// The web build in Debian's chromium at a phone's size, served by smashwick-server, so the page
// plays online against its own origin: the player accepts the consent, plays, chooses the bomb
// and throws it with real touch events, a reload keeps what was accepted, and the canvas follows
// the phone turning.
// Run by `make web-test` (after `make web` and the release smashwick-server); screenshots of a
// failure go to build/web-test/.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import { root, startServer, launch, phone, locate, tap, touch, frames } from "./support.mjs";

const outDir = join(root, "build", "web-test");

let site, browser;
before(async () => {
  site = await startServer();
  browser = await launch();
  await mkdir(outDir, { recursive: true });
});
after(async () => {
  await browser?.close();
  await site?.close();
});

async function onFailure(page, name, run) {
  try {
    await run();
  } catch (error) {
    await page.screenshot({ path: join(outDir, name + ".png") }).catch(() => {});
    console.log(page.logs.join("\n"));
    throw error;
  }
}

test("a player accepts, throws the bomb by touch, a reload keeps the consent, the canvas turns", async () => {
  const { context, page } = await phone(browser);
  await onFailure(page, "throw-bomb", async () => {
    await page.goto(site.origin + "/?scene=Wall");
    const firstFrame = await page.waitForFunction(() => window.smashwickFirstFrameAt, null,
                                                  { timeout: 30000 });
    console.log(`first frame ${Math.round(await firstFrame.jsonValue())} ms after the page began loading`);
    // The canvas fills the page at the device's pixel density.
    const canvas = await page.evaluate(() => {
      const c = document.getElementById("canvas");
      return { css: [c.clientWidth, c.clientHeight], pixels: [c.width, c.height] };
    });
    assert.deepEqual(canvas.css, [390, 844]);
    assert.deepEqual(canvas.pixels, [1170, 2532]);

    await tap(page, "acceptButton");
    await tap(page, "playButton");
    await tap(page, "Bomb UI");
    // Press just above the wall, nudge and let go: the bomb drops onto it and goes off.
    const box = await page.evaluate(() => {
      const r = document.getElementById("canvas").getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height * 0.62 };
    });
    await touch(page, "touchStart", [[box.x, box.y]]);
    await frames(page, 2);
    for (let i = 1; i <= 4; ++i) {
      await touch(page, "touchMove", [[box.x + 2 * i, box.y]]);
      await frames(page, 1);
    }
    await touch(page, "touchEnd", []);
    const report = await page.waitForFunction(() => {
      const r = window.smashwickReport();
      return r && r.destruction > 0 ? r : null;
    }, null, { timeout: 30000, polling: 200 });
    const r = await report.jsonValue();
    assert.equal(r.screen, "World");
    // Online against the page's own origin: the same server for every service.
    assert.equal(r.endpoints.authURL, site.origin);
    console.log(`destruction ${r.destruction} after the bomb`);

    // The consent and the settings store live in the data folder on IndexedDB: a reload does
    // not ask again, and the player keeps the id and the count of sessions.
    console.log(`before the reload: user ${r.userID}, sessions ${r.sessions}`);
    assert.ok(r.userID);
    await page.reload();
    await page.waitForFunction(() => window.smashwickFirstFrameAt, null, { timeout: 30000 });
    const again = await (await page.waitForFunction(() => {
      const report = window.smashwickReport();
      return report?.screen && report.screen !== "Consent" && report.userID ? report : null;
    }, null, { timeout: 30000, polling: 100 })).jsonValue();
    assert.equal(again.userID, r.userID);
    assert.equal(again.sessions, r.sessions + 1);

    // Turned to landscape: the canvas follows at the same pixel density.
    await page.setViewportSize({ width: 844, height: 390 });
    await page.waitForFunction(() => {
      const c = document.getElementById("canvas");
      return c.width === 2532 && c.height === 1170;
    }, null, { timeout: 10000, polling: 50 });
  });
  await context.close();
});

// The headless hooks: ?script=<url> (the README's script format), ?frames, ?seed and ?size, at
// 1/60 s a frame; the same script gives the same destruction run after run, and the page hands
// out its report and a PNG of the frame.
test("a scripted page repeats its destruction and hands out the report and a PNG", async () => {
  const script = [
    "20 tap acceptButton", "60 tap playButton", "100 wait Bomb UI", "110 tap Bomb UI",
    "140 press 195 470", "144 move 200 470", "146 release",
  ].join("\n") + "\n";
  const results = [];
  for (let run = 0; run < 2; ++run) {
    const context = await browser.newContext({ viewport: { width: 390, height: 844 } });
    // The script is the test's: the browser hands it to the page as if the server had.
    await context.route("**/throw.txt", (route) =>
      route.fulfill({ contentType: "text/plain; charset=utf-8", body: script }));
    const page = await context.newPage();
    page.logs = [];
    page.on("console", (m) => page.logs.push(m.text()));
    await onFailure(page, "scripted-" + run, async () => {
      await page.goto(site.origin + "/?script=/throw.txt&frames=420&seed=7&size=390x844");
      const done = await page.waitForFunction(() => {
        const r = window.smashwickReport();
        return r && r.frame >= 420 ? r : null;
      }, null, { timeout: 120000, polling: 250 });
      const report = await done.jsonValue();
      assert.equal(report.screen, "World");
      assert.ok(report.destruction > 0, "the bomb destroyed nothing");
      results.push(report.destruction);
      const png = await page.evaluate(() => window.smashwickScreenshot());
      assert.match(png, /^data:image\/png;base64,iVBORw0KGgo/);
    });
    await context.close();
  }
  assert.equal(results[0], results[1]);
});

// Two real touches spreading apart zoom the play screen's camera in by the camera script's
// rule: each frame the size shrinks by 0.12 % for every drawable pixel the fingers parted, and
// at a pixel ratio of 3 a CSS pixel is three of them.
test("a pinch with two real touches zooms by the rule at a pixel ratio of 3", async () => {
  const { context, page } = await phone(browser);
  await onFailure(page, "pinch", async () => {
    await page.goto(site.origin + "/?scene=Wall");
    await tap(page, "acceptButton");
    await tap(page, "playButton");
    await locate(page, "Bomb UI");
    await frames(page, 30);  // the camera has framed the scene
    const before = (await page.evaluate(() => window.smashwickReport())).cameraSize;
    const [x, y, step, steps] = [195, 500, 5, 6];
    await touch(page, "touchStart", [[x - 50, y], [x + 50, y]]);
    await frames(page, 2);
    for (let i = 1; i <= steps; ++i) {
      await touch(page, "touchMove", [[x - 50 - step * i, y], [x + 50 + step * i, y]]);
      await frames(page, 1);
    }
    await touch(page, "touchEnd", []);
    await frames(page, 3);
    const after = (await page.evaluate(() => window.smashwickReport())).cameraSize;
    const parted = 2 * step * 3;  // drawable pixels the fingers parted each frame
    const expected = before * Math.pow(1 - 0.0012 * parted, steps);
    assert.ok(Math.abs(after - expected) < 1e-3 * before,
              `camera size ${before} became ${after}, not ${expected}`);
  });
  await context.close();
});
