// The page online against smashwick-server: what it holds of the browser's few connections to
// its origin, and a scene built and uploaded in one page that another page's browser lists and
// downloads. Each test has a server of its own, so its counts are its pages' alone.
// Run by `make web-test`; screenshots of a failure go to build/web-test/.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import { root, startServer, launch, phone, locate, tap, frames, onPage, drag, reportWhere }
  from "./support.mjs";

const outDir = join(root, "build", "web-test");

let browser;
before(async () => {
  browser = await launch();
  await mkdir(outDir, { recursive: true });
});
after(async () => {
  await browser?.close();
});

async function onFailure(pages, name, run) {
  try {
    await run();
  } catch (error) {
    for (const [i, page] of pages.entries()) {
      await page.screenshot({ path: join(outDir, `${name}-${i}.png`) }).catch(() => {});
      console.log(page.logs.join("\n"));
    }
    throw error;
  }
}

// A browser runs about six requests at once to one origin, a seventh waits for one of them: a
// page must leave room. Sampled at the server from the page's first request until it has shown
// the play screen and the editor with every listener running (features listened to one by one
// on top of the settings and statistics), the page's connections stay at three while it listens
// to more paths than that over the shared stream.
test("a page on the play screen and the editor holds at most three connections", async () => {
  const server = await startServer();
  const { context, page } = await phone(browser, 1);
  let most = { connections: 0, streams: 0 };
  let watching = true;
  const watcher = (async () => {
    while (watching) {
      const now = await server.gauges();
      most = { connections: Math.max(most.connections, now.connections),
               streams: Math.max(most.streams, now.streams) };
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  })();
  try {
    await server.put("tobrack", "/ZOR 2/Settings/Features", {
      ExplosionFactor: { Value: 2 }, GameName: { Value: "x" }, Test: { Value: true } });
    await onFailure([page], "connections", async () => {
      await page.goto(server.origin + "/?scene=Wall");
      await tap(page, "acceptButton");
      await tap(page, "playButton");
      await locate(page, "Bomb UI");
      await frames(page, 120);  // the start's burst of requests is answered
      await tap(page, "SceneEditorButton");
      await frames(page, 60);
      await tap(page, "ToggleBrowserButton");
      await reportWhere(page, (r) => r.browser?.isReady);
      await frames(page, 60);
    });
  } finally {
    watching = false;
    await watcher;
    await context.close();
    await server.close();
  }
  console.log(`at most ${most.connections} connections for ${most.streams} listeners`);
  assert.ok(most.streams > 3, `only ${most.streams} listeners: the page did not listen`);
  assert.ok(most.connections <= 3, `${most.connections} connections for ${most.streams} listeners`);
});

// A server started without the shared stream answers /.multiplex with 404: the page asks once,
// then listens one stream per path, and the feature switches it listens to arrive.
test("against a server without the shared stream the page asks once and listens path by path", async () => {
  const server = await startServer(["--no-multiplex"]);
  const { context, page } = await phone(browser, 1);
  let asked = 0;
  page.on("request", (r) => {
    if (new URL(r.url()).pathname.startsWith("/.multiplex")) ++asked;
  });
  let most = 0;
  try {
    await onFailure([page], "no-multiplex", async () => {
      await page.goto(server.origin + "/?scene=Wall");
      await tap(page, "acceptButton");
      await tap(page, "playButton");
      await locate(page, "Bomb UI");
      for (let i = 0; i < 6; ++i) {
        await frames(page, 60);
        most = Math.max(most, (await server.gauges()).streams);
      }
    });
  } finally {
    await context.close();
    await server.close();
  }
  assert.ok(most > 0, "the page opened no stream");
  assert.ok(asked <= 2, `the page asked for the shared stream ${asked} times`);
});

// Where the finger leaves each of the twelve crates (script pixels of the 390×844 page): three
// columns, one grid cell apart around the middle (the grid snaps towards the world's centre, so
// the middle cell is twice as wide), four rows, clear of the palette and the trash can.
function spot(i) {
  return { x: 100 + 95 * (i % 3), y: 700 - 90 * Math.floor(i / 3) };
}

// One player builds twelve crates in the editor and uploads them; another player's page, its
// own IndexedDB and account, finds the scene in the shared-scene browser and downloads it.
test("a scene uploaded from one page is listed and downloaded in another page's browser", async () => {
  const server = await startServer();
  const builder = await phone(browser, 1);
  const visitor = await phone(browser, 1);
  try {
    await onFailure([builder.page, visitor.page], "upload", async () => {
      const a = builder.page;
      await a.goto(server.origin + "/?scene=Wall");
      await tap(a, "acceptButton");
      await tap(a, "playButton");
      await tap(a, "SceneEditorButton");
      const editor = (await reportWhere(a, (r) => r.editor?.palette?.length)).editor;
      const crate = await onPage(a, editor.palette.find((p) => p.template === "Crate"));
      for (let i = 0; i < 12; ++i) await drag(a, crate, await onPage(a, spot(i)));
      const built = await reportWhere(a, (r) => r.editor.uploadButton);
      assert.equal(built.editor.blocks.length, 12);
      await tap(a, "UploadButton");
      const sent = await reportWhere(a, (r) => ["done", "failed"].includes(r.editor.upload.state));
      assert.equal(sent.editor.upload.state, "done");

      const records = await server.get("game", "/scene");
      const names = Object.keys(records || {});
      assert.equal(names.length, 1, JSON.stringify(records));

      const b = visitor.page;
      await b.goto(server.origin + "/?scene=Wall");
      await tap(b, "acceptButton");
      await tap(b, "playButton");
      await tap(b, "SceneEditorButton");
      await tap(b, "ToggleBrowserButton");
      const listed = await reportWhere(b, (r) => r.browser?.isReady);
      assert.deepEqual(listed.browser.entries.map((e) => e.name), names);
      await tap(b, names[0] + " Download");
      const fetched = await reportWhere(b, (r) => r.editor?.panel === "editor" &&
                                                  r.editor.blocks.length > 0);
      assert.equal(fetched.editor.blocks.length, 12);
      assert.notEqual(fetched.userID, sent.userID);
    });
  } finally {
    await builder.context.close();
    await visitor.context.close();
    await server.close();
  }
});
