// The operator's console in Debian's chromium against a smashwick-server of its own (a fresh
// data folder, an admin token of its own, two scenes seeded through the API): signing in, the
// scenes with their thumbnails, hiding one until the game's browser query no longer lists it,
// deleting one, a feature switch edited and read back from the database, and every page and
// route refused without the session. Screenshots of every page at desktop and phone size go to
// build/console-test/. Run by `make console-test`.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const root = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
const serverProgram = process.env.SMASHWICK_SERVER ||
  join(root, "build", "release", "app", "server", "smashwick-server");
const consoleDir = process.env.SMASHWICK_CONSOLE_DIR || join(root, "build", "console");
const outDir = join(root, "build", "console-test");
const token = randomBytes(18).toString("hex");
// A feature switch of the tobrack database, where the game reads its switches.
const switchPath = "Smashwick/Settings/Features/DisableSceneUpload";

let dir, server, origin, browser, log = "";
let scenes = [], player = "";

before(async () => {
  dir = await mkdtemp(join(tmpdir(), "smashwick-console-"));
  await mkdir(outDir, { recursive: true });
  await writeFile(join(dir, "admin-token"), token + "\n", { mode: 0o600 });
  server = spawn(serverProgram, ["--port", "0", "--bind", "127.0.0.1", "--data", join(dir, "data"),
    "--admin-token-file", join(dir, "admin-token"), "--console", consoleDir, "--web", "none"],
    { stdio: ["ignore", "pipe", "pipe"] });
  server.stderr.on("data", (chunk) => { log += chunk; });
  origin = await new Promise((resolve, reject) => {
    server.on("exit", (code) => reject(new Error(`the server stopped (${code}):\n${log}`)));
    createInterface({ input: server.stdout }).once("line", resolve);
  });
  // Two shared scenes as players' uploads make them, with their thumbnails.
  execFileSync("python3", [join(root, "scripts", "seed-shared-scenes"), "--server", origin, "--count", "2"],
    { env: { ...process.env, SMASHWICK_ADMIN_TOKEN: token }, stdio: ["ignore", "ignore", "inherit"] });
  await adminPut(switchPath, false, "tobrack");
  const listed = await gameQuery();
  scenes = Object.keys(listed).sort();
  assert.equal(scenes.length, 2, JSON.stringify(listed));
  // A player signs up and reports the first, as the game's report button does, so the queue
  // and the players' page have something in them.
  const account = await (await fetch(`${origin}/v1/accounts:signUp`, {
    method: "POST", body: JSON.stringify({ returnSecureToken: true }) })).json();
  player = account.localId;
  const report = await fetch(`${origin}/Reports/${scenes[0]}/${player}.json?auth=${account.idToken}`, {
    method: "PUT", body: JSON.stringify({ reason: "spam", time: { ".sv": "timestamp" } }) });
  assert.equal(report.status, 200, await report.text());
  // And plays a little: the dashboard's days and the events page have a player in them.
  const batch = await fetch(`${origin}/analytics/v1/events?auth=${account.idToken}`, {
    method: "POST", headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ userProperties: { sessions: "1", secondsPlayed: "300" },
                           events: [{ name: "Next Scene" }, { name: "Scene Downloaded" }] }) });
  assert.equal(batch.status, 204, await batch.text());
  browser = await chromium.launch({
    executablePath: process.env.SMASHWICK_CHROMIUM || "/usr/bin/chromium", headless: true,
    args: ["--no-sandbox"],
  });
});

after(async () => {
  await browser?.close();
  server?.kill("SIGTERM");
  if (dir) await rm(dir, { recursive: true, force: true });
});

async function adminPut(path, value, ns) {
  const answer = await fetch(`${origin}/${path}.json?ns=${ns}`, {
    method: "PUT", headers: { Authorization: `Bearer ${token}` }, body: JSON.stringify(value),
  });
  assert.equal(answer.status, 200, `PUT ${path}: ${await answer.text()}`);
}

async function databaseGet(path, ns) {
  return (await fetch(`${origin}/${path}.json?ns=${ns}`)).json();
}

// The game's browser reads the scene records as this query (newest uploads first).
async function gameQuery() {
  const answer = await fetch(`${origin}/scene.json?orderBy=${encodeURIComponent('"uploadTime"')}&limitToLast=20`);
  assert.equal(answer.status, 200);
  return (await answer.json()) ?? {};
}

const sizes = {
  desktop: { viewport: { width: 1280, height: 860 } },
  phone: { viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true },
};

async function open(size) {
  const context = await browser.newContext(sizes[size]);
  const page = await context.newPage();
  page.logs = [];
  page.on("pageerror", (e) => page.logs.push("page error: " + e.message));
  // The first look for a session before signing in is refused, as it should be.
  page.on("console", (m) => { if (m.type() === "error" && !m.text().includes("401")) page.logs.push(m.text()); });
  page.on("dialog", (d) => d.accept());
  return { context, page };
}

async function signIn(page, name = "tester") {
  await page.goto(origin + "/admin/");
  await page.waitForSelector("#signIn:not([hidden])");
  await page.fill("#token", token);
  await page.fill("#name", name);
  await page.click("#signIn button[type=submit]");
  await page.waitForSelector("#bar:not([hidden])");
}

// Goes to a place of the page and waits until that place has been drawn.
async function visit(page, hash, pageName) {
  await page.evaluate((h) => { location.hash = h; }, hash);
  await page.waitForSelector(`#page[data-ready][data-page=${pageName}]`, { timeout: 15000 });
  const error = await page.$("#page .error");
  assert.equal(error && await error.textContent(), null, `${hash} shows an error`);
}

async function failing(page, name, run) {
  try {
    await run();
  } catch (error) {
    await page.screenshot({ path: join(outDir, `failed-${name}.png`), fullPage: true }).catch(() => {});
    console.log(page.logs.join("\n"));
    console.log(log.split("\n").slice(-40).join("\n"));
    throw error;
  }
}

test("every page and route of the console refuses without the session", async () => {
  const scene = encodeURIComponent(scenes[0] ?? "x");
  const routes = [
    ["GET", "/session"], ["DELETE", "/session"], ["GET", "/scenes"], ["GET", `/scenes/${scene}`],
    ["POST", `/scenes/${scene}/hide`], ["POST", `/scenes/${scene}/unhide`], ["POST", `/scenes/${scene}/clear-reports`],
    ["DELETE", `/scenes/${scene}`], ["GET", "/reports"], ["GET", "/players?q=a"], ["GET", "/players/p1"],
    ["DELETE", "/players/p1/leaderboard"], ["POST", "/players/p1/revoke"], ["PUT", "/players/p1/uploads", { blocked: true }],
    ["GET", "/settings"], ["PUT", "/settings", { ns: "tobrack", path: switchPath, value: true }], ["GET", "/audit"],
    ["GET", "/events"], ["GET", "/dashboard"], ["GET", "/metrics"],
  ];
  for (const cookie of [undefined, "smashwick_admin=not-a-session"]) {
    for (const [method, path, body] of routes) {
      const answer = await fetch(`${origin}/admin/api${path}`, {
        method, headers: cookie ? { Cookie: cookie } : {}, body: body && JSON.stringify(body),
      });
      assert.equal(answer.status, 401, `${method} ${path} with ${cookie}`);
      assert.ok((await answer.json()).error, `${method} ${path}`);
    }
  }
  // Nothing was changed meanwhile.
  assert.deepEqual(Object.keys(await gameQuery()).sort(), scenes);
  assert.equal(await databaseGet(switchPath, "tobrack"), false);

  // A session's writes need its CSRF token, and come from its own page only.
  const signIn = await fetch(`${origin}/admin/api/session`, { method: "POST", body: JSON.stringify({ token }) });
  const cookie = signIn.headers.get("set-cookie").split(";")[0];
  const { csrfToken } = await signIn.json();
  for (const [headers, status] of [[{}, 403], [{ "X-CSRF-Token": "wrong" }, 403],
                                   [{ "X-CSRF-Token": csrfToken, Origin: "http://elsewhere.example" }, 403]]) {
    const answer = await fetch(`${origin}/admin/api/scenes/${scene}/hide`, { method: "POST", headers: { Cookie: cookie, ...headers } });
    assert.equal(answer.status, status, JSON.stringify(headers));
  }

  // In the browser every page shows the sign-in form and nothing of the data.
  const { context, page } = await open("desktop");
  await failing(page, "refused", async () => {
    for (const hash of ["#/dashboard", "#/scenes", `#/scene/${scene}`, "#/reports", "#/players?q=p", "#/player/p1",
                        "#/settings", "#/audit", "#/events"]) {
      await page.goto(`${origin}/admin/${hash}`);
      await page.waitForSelector("#signIn:not([hidden])");
      assert.equal(await page.isVisible("#view"), false, hash);
      assert.equal(await page.$$eval(".scene", (s) => s.length), 0, hash);
    }
    // A wrong token is told so, and lets nobody in.
    await page.fill("#token", "not the token");
    await page.click("#signIn button[type=submit]");
    await page.waitForFunction(() => document.getElementById("signInError").textContent.length > 0);
    assert.match(await page.textContent("#signInError"), /not the admin token/);
    assert.equal(await page.isVisible("#bar"), false);
  });
  await context.close();
});

test("screenshots of every page at desktop and phone size", async () => {
  for (const size of Object.keys(sizes)) {
    const { context, page } = await open(size);
    await failing(page, `pages-${size}`, async () => {
      await page.goto(origin + "/admin/");
      await page.waitForSelector("#signIn:not([hidden])");
      await page.screenshot({ path: join(outDir, `sign-in-${size}.png`) });
      await signIn(page);
      for (const [hash, name] of [["#/dashboard", "dashboard"], ["#/scenes", "scenes"], [`#/scene/${scenes[0]}`, "scene"],
                                  ["#/reports", "reports"], [`#/players?q=${player.slice(0, 3)}`, "players"],
                                  [`#/player/${player}`, "player"], ["#/settings", "settings"], ["#/audit", "audit"],
                                  ["#/events", "events"]]) {
        await visit(page, hash, name);
        await page.screenshot({ path: join(outDir, `${name}-${size}.png`), fullPage: true });
        // A phone's page is no wider than the phone (a wide table scrolls inside its own box).
        if (size === "phone")
          assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= 390 + 1), name);
      }
      assert.deepEqual(page.logs, []);
    });
    await context.close();
  }
});

test("the operator sees the thumbnails, hides a scene from the game, deletes one, turns a switch", async () => {
  const { context, page } = await open("desktop");
  await failing(page, "moderate", async () => {
    await signIn(page, "ana");
    await visit(page, "#/scenes", "scenes");
    // Both scenes, each with its thumbnail drawn (100 × 65 PNGs from the storage).
    // (once the browser has finished with each picture, loaded or not)
    const cards = await (await page.waitForFunction(() => {
      const list = [...document.querySelectorAll(".scene")];
      if (!list.every((card) => card.querySelector("img").complete)) return null;
      return list.map((card) => {
        const img = card.querySelector("img");
        return { name: card.dataset.scene, loaded: img.naturalWidth === 100 && img.naturalHeight === 65 };
      });
    }, null, { polling: 50 })).jsonValue();
    assert.deepEqual(cards.map((c) => c.name).sort(), scenes);
    assert.ok(cards.every((c) => c.loaded), JSON.stringify(cards));
    // The search finds one by a part of its name.
    await page.fill("input[name=q]", scenes[1].slice(0, 8));
    await page.click(".tools button[type=submit]");
    await page.waitForFunction((n) => {
      const list = [...document.querySelectorAll(".scene")].map((s) => s.dataset.scene);
      return list.length === 1 && list[0] === n;
    }, scenes[1]);

    await page.click(`.scene[data-scene="${scenes[1]}"]`);
    await page.waitForSelector("#page[data-ready][data-page=scene]");
    assert.equal(await page.textContent("#page h1"), scenes[1]);

    // The player's report leads from the queue to the scene, with its reason.
    await visit(page, "#/reports", "reports");
    await page.click(`#reports a:text-is("${scenes[0]}")`);
    await page.waitForSelector("#page[data-ready][data-page=scene]");
    assert.equal(await page.textContent("#page h1"), scenes[0]);
    assert.ok((await page.textContent("#page")).includes("spam"));

    // Hide the first: kept, but the game's query no longer lists it.
    await visit(page, `#/scene/${scenes[0]}`, "scene");
    // Drawn from its scene file, every block of it.
    assert.ok(Number(await page.getAttribute("canvas.big", "data-blocks")) > 5);
    await page.click("button:text-is('Hide')");
    await page.waitForSelector("#page h1 .badge");
    assert.deepEqual(Object.keys(await gameQuery()), [scenes[1]]);
    await visit(page, "#/scenes?state=hidden", "scenes");
    assert.deepEqual(await page.$$eval(".scene", (l) => l.map((s) => s.dataset.scene)), [scenes[0]]);

    // Delete the second, after the confirmation: gone from the console and from the game.
    await visit(page, `#/scene/${scenes[1]}`, "scene");
    await page.click("button:text-is('Delete')");
    await page.waitForFunction(() => location.hash.startsWith("#/scenes"));
    await page.waitForSelector("#page[data-ready][data-page=scenes]");
    await page.waitForFunction(() => document.querySelectorAll(".scene").length === 1);
    assert.deepEqual(await gameQuery(), {});
    const gone = await fetch(`${origin}/v0/b/smashwick/o/${encodeURIComponent(`scenes/${scenes[1]}/Icon`)}?alt=media`);
    assert.equal(gone.status, 404);

    // The feature switch is a checkbox; turned on and saved, the database holds true.
    await visit(page, "#/settings", "settings");
    const row = `tr[data-setting="tobrack/${switchPath}"]`;
    assert.equal(await page.getAttribute(`${row} input`, "type"), "checkbox");
    await page.check(`${row} input`);
    await page.click(`${row} button`);
    await page.waitForFunction((r) => document.querySelector(r + " td:last-child").textContent.includes("admin:ana"), row);
    assert.equal(await databaseGet(switchPath, "tobrack"), true);
    // The moderation threshold is a number field.
    assert.equal(await page.getAttribute(`tr[data-setting="game/ModerationSettings/ReportsToHide"] input`, "type"), "number");

    // The events, filtered by name.
    await visit(page, "#/events?name=Next%20Scene", "events");
    assert.deepEqual(await page.$$eval("#events tbody tr", (rows) => rows.map((r) => r.cells[1].textContent)), ["Next Scene"]);

    // Every action is in the audit log under the name signed in with.
    await visit(page, "#/audit", "audit");
    const actions = await page.$$eval("#audit tbody tr", (rows) => rows.map((r) => [r.cells[1].textContent, r.cells[2].textContent]));
    for (const action of ["setting", "delete", "hide", "sign-in"])
      assert.ok(actions.some(([who, what]) => who === "admin:ana" && what === action), `${action} in ${JSON.stringify(actions)}`);

    // Signing out ends the session on the server too.
    await page.click("#signOut");
    await page.waitForSelector("#signIn:not([hidden])");
    const after = await page.evaluate(() => fetch("/admin/api/scenes").then((r) => r.status));
    assert.equal(after, 401);
    assert.deepEqual(page.logs, []);
  });
  await context.close();
});
