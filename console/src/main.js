// The operator's console: one page over /admin/api. The session cookie is HttpOnly, so the page
// only ever holds the session's CSRF token, which every write sends back. Everything shown that
// came from players (scene names, owners, reasons) is set as text, never as markup.
import {
  Chart, BarController, BarElement, CategoryScale, Colors, Legend, LinearScale, LineController,
  LineElement, PointElement, Tooltip,
} from "chart.js";
import { drawScene, parseScene } from "./scene_draw.js";

Chart.register(BarController, BarElement, CategoryScale, Colors, Legend, LinearScale,
               LineController, LineElement, PointElement, Tooltip);

const $ = (id) => document.getElementById(id);
let csrfToken = "";
let charts = [];

// An element with attributes (on… handlers as functions) and children (texts or elements).
function h(tag, attrs = {}, ...children) {
  const el = document.createElement(tag);
  for (const [key, value] of Object.entries(attrs ?? {})) {
    if (value === undefined || value === null || value === false) continue;
    if (key.startsWith("on")) el.addEventListener(key.slice(2), value);
    else if (key === "text") el.textContent = value;
    else el.setAttribute(key, value === true ? "" : value);
  }
  for (const child of children.flat()) {
    if (child === null || child === undefined || child === false) continue;
    el.append(child instanceof Node ? child : String(child));
  }
  return el;
}

// A table that a phone shows as one card per row: each cell carries its column's heading.
function stacked(table) {
  const heads = [...table.querySelectorAll("thead th")].map((th) => th.textContent);
  for (const row of table.querySelectorAll("tbody tr"))
    [...row.cells].forEach((cell, i) => { if (heads[i]) cell.dataset.label = heads[i]; });
  table.classList.add("stacked");
  return table;
}

class ApiError extends Error {
  constructor(status, message) { super(message); this.status = status; }
}

async function api(method, path, body) {
  const headers = { Accept: "application/json" };
  if (method !== "GET") headers["X-CSRF-Token"] = csrfToken;
  if (body !== undefined) headers["Content-Type"] = "application/json";
  const answer = await fetch("/admin/api" + path, {
    method, headers, credentials: "same-origin",
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const data = await answer.json().catch(() => ({}));
  if (answer.status === 401 && path !== "/session") {
    showSignIn("Your session has ended; sign in again.");
    throw new ApiError(401, data.error || "signed out");
  }
  if (!answer.ok) {
    const error = new ApiError(answer.status, data.error || `HTTP ${answer.status}`);
    error.retryAfter = answer.headers.get("Retry-After");
    throw error;
  }
  return data;
}

function toast(text) {
  const el = $("toast");
  el.textContent = text;
  el.hidden = false;
  clearTimeout(toast.timer);
  toast.timer = setTimeout(() => { el.hidden = true; }, 4000);
}

const when = (ms) => (ms ? new Date(ms).toLocaleString() : "–");
const enc = encodeURIComponent;

function query(params) {
  const q = new URLSearchParams();
  for (const [k, v] of Object.entries(params)) if (v !== "" && v !== undefined && v !== null) q.set(k, v);
  const text = q.toString();
  return text ? "?" + text : "";
}

// The current place: "#/scenes?q=x" → { page: "scenes", arg: undefined, params }.
function place() {
  const [path, search] = location.hash.replace(/^#\/?/, "").split("?");
  const [page, ...rest] = path.split("/");
  return { page: page || "dashboard", arg: rest.length ? decodeURIComponent(rest.join("/")) : undefined,
           params: new URLSearchParams(search || "") };
}

function go(page, params = {}) {
  location.hash = "#/" + page + query(params);
}

// --- signing in and out ---

function showSignIn(message = "") {
  csrfToken = "";
  $("bar").hidden = true;
  $("view").hidden = true;
  $("signIn").hidden = false;
  $("signInError").textContent = message;
  $("token").focus();
}

function showSession(session) {
  csrfToken = session.csrfToken;
  $("signIn").hidden = true;
  $("bar").hidden = false;
  $("view").hidden = false;
  $("who").textContent = session.name ? `signed in as ${session.name}` : "signed in";
  render();
}

$("signIn").addEventListener("submit", async (event) => {
  event.preventDefault();
  $("signInError").textContent = "";
  try {
    const session = await api("POST", "/session", { token: $("token").value, name: $("name").value || undefined });
    $("token").value = "";
    showSession(session);
  } catch (error) {
    $("signInError").textContent = error.status === 429
      ? `Too many wrong tokens; try again in ${error.retryAfter || "a few"} seconds.`
      : error.status === 401 ? "That is not the admin token." : error.message;
  }
});

$("signOut").addEventListener("click", async () => {
  try { await api("DELETE", "/session"); } catch { /* signed out either way */ }
  history.replaceState(null, "", location.pathname);
  showSignIn("Signed out.");
});

// --- pages ---

function pager(total, offset, limit, params, page) {
  return h("div", { class: "pager" },
    h("button", { type: "button", disabled: offset <= 0,
                  onclick: () => go(page, { ...params, offset: Math.max(0, offset - limit) }) }, "Previous"),
    h("span", { class: "muted" }, total ? `${offset + 1}–${Math.min(total, offset + limit)} of ${total}` : "none"),
    h("button", { type: "button", disabled: offset + limit >= total,
                  onclick: () => go(page, { ...params, offset: offset + limit }) }, "Next"));
}

function sceneCard(s) {
  return h("a", { class: "card scene", href: "#/scene/" + enc(s.name), "data-scene": s.name },
    h("img", { src: s.thumbnail, alt: `thumbnail of ${s.name}`, loading: "lazy", width: 100, height: 65 }),
    h("span", { class: "title" }, s.name, s.hidden ? [" ", h("span", { class: "badge" }, "hidden")] : null),
    h("span", { class: "meta" }, `by ${s.owner || "?"} · ${when(s.uploadTime)}`),
    h("span", { class: "figures" },
      h("span", {}, `${s.downloads} downloads`), h("span", {}, `${s.likes} likes`),
      h("span", {}, `${s.dislikes} dislikes`), h("span", { class: s.reports ? "reported" : null }, `${s.reports} reports`)));
}

async function scenesPage(view, params) {
  const p = { q: params.get("q") ?? "", sort: params.get("sort") ?? "uploadTime",
              order: params.get("order") ?? "desc", state: params.get("state") ?? "all",
              offset: Number(params.get("offset") ?? 0) };
  const limit = 24;
  const data = await api("GET", "/scenes" + query({ ...p, limit }));
  const select = (name, options) => h("select", { name, onchange: (e) => go("scenes", { ...p, offset: 0, [name]: e.target.value }) },
    options.map(([value, label]) => h("option", { value, selected: value === p[name] }, label)));
  const search = h("input", { type: "search", name: "q", value: p.q, placeholder: "name or owner" });
  view.append(h("h1", {}, "Shared scenes"),
    h("form", { class: "tools", onsubmit: (e) => { e.preventDefault(); go("scenes", { ...p, offset: 0, q: search.value }); } },
      h("label", {}, "Search", search), h("button", { type: "submit" }, "Search"),
      h("label", {}, "Sort", select("sort", [["uploadTime", "upload time"], ["name", "name"], ["owner", "owner"],
        ["downloads", "downloads"], ["likes", "likes"], ["dislikes", "dislikes"], ["reports", "reports"]])),
      h("label", {}, "Order", select("order", [["desc", "descending"], ["asc", "ascending"]])),
      h("label", {}, "Showing", select("state", [["all", "all"], ["shown", "shown"], ["hidden", "hidden"]]))),
    h("div", { class: "grid", id: "scenes" }, data.items.map(sceneCard)),
    pager(data.total, data.offset, limit, p, "scenes"));
}

async function scenePage(view, name) {
  const s = await api("GET", "/scenes/" + enc(name));
  const act = (label, run, cls) => h("button", { type: "button", class: cls, onclick: async () => {
    try { await run(); } catch (error) { toast(error.message); }
  } }, label);
  const moderate = async (action) => {
    const result = await api("POST", `/scenes/${enc(name)}/${action}`);
    toast(result.changed ? `${name}: ${action} done` : `${name}: nothing to change`);
    render();
  };
  // The scene as built, drawn from its file, beside the thumbnail the player's device took.
  const drawing = h("canvas", { class: "big", width: 800, height: 520, role: "img", "aria-label": `${s.name} drawn` });
  try {
    const answer = await fetch(s.data);
    if (answer.ok) drawing.dataset.blocks = drawScene(drawing, parseScene(await answer.text()));
  } catch { /* the thumbnail still shows it */ }
  view.append(h("h1", {}, s.name, s.hidden ? [" ", h("span", { class: "badge" }, "hidden")] : null),
    h("div", { class: "pictures" }, drawing, h("img", { class: "thumb", src: s.thumbnail, alt: `thumbnail of ${s.name}` })),
    h("div", { class: "actions" },
      s.hidden ? act("Unhide", () => moderate("unhide")) : act("Hide", () => moderate("hide")),
      act("Clear reports", () => moderate("clear-reports")),
      act("Delete", async () => {
        if (!confirm(`Delete ${name}? Its record, votes, reports, board and both files go for good.`)) return;
        await api("DELETE", "/scenes/" + enc(name));
        toast(`${name} deleted`);
        go("scenes");
      }, "danger"),
      h("a", { href: s.data, download: name + ".txt" }, "scene file")),
    h("table", {}, h("tbody", {},
      [["Owner", s.owner ? h("a", { href: "#/player/" + enc(s.owner) }, s.owner) : "–"], ["Uploaded", when(s.uploadTime)],
       ["Downloads", s.downloads], ["Likes", s.likes], ["Dislikes", s.dislikes], ["Reports", s.reports],
       ["Best destruction", s.bestDestruction ?? "–"], ["Sizes", `${s.dataBytes ?? "?"} B scene, ${s.iconBytes ?? "?"} B thumbnail`],
       ["Hidden", s.hidden ? `${when(s.hiddenAt)} by ${s.hiddenBy}` : "no"],
       ["Last decision", s.decision ? JSON.stringify(s.decision) : "–"]]
        .map(([k, v]) => h("tr", {}, h("th", {}, k), h("td", {}, v))))),
    h("h2", {}, "Reports"),
    s.reportList.length ? h("div", { class: "scroll" }, h("table", {},
      h("thead", {}, h("tr", {}, h("th", {}, "When"), h("th", {}, "Reason"), h("th", {}, "Player"))),
      h("tbody", {}, s.reportList.map((r) => h("tr", {}, h("td", {}, when(r.time)), h("td", {}, r.reason),
        h("td", {}, h("a", { href: "#/player/" + enc(r.uid) }, r.uid)))))))
      : h("p", { class: "muted" }, "No reports."));
}

async function reportsPage(view, params) {
  const p = { sort: params.get("sort") ?? "newest", offset: Number(params.get("offset") ?? 0) };
  const limit = 25;
  const data = await api("GET", "/reports" + query({ ...p, limit }));
  view.append(h("h1", {}, "Reports queue"),
    h("div", { class: "tools" }, h("label", {}, "Order",
      h("select", { onchange: (e) => go("reports", { sort: e.target.value }) },
        h("option", { value: "newest", selected: p.sort === "newest" }, "newest report first"),
        h("option", { value: "most", selected: p.sort === "most" }, "most reporters first")))),
    data.items.length ? h("div", { class: "scroll" }, stacked(h("table", { id: "reports" },
      h("thead", {}, h("tr", {}, ["", "Scene", "Reports", "Reasons", "Latest", "State"].map((t) => h("th", {}, t)))),
      h("tbody", {}, data.items.map((s) => h("tr", {},
        h("td", {}, h("img", { src: s.thumbnail, alt: "", width: 60, height: 39, loading: "lazy" })),
        h("td", {}, h("a", { href: "#/scene/" + enc(s.name) }, s.name)),
        h("td", {}, s.reports),
        h("td", {}, Object.entries(s.reasons).map(([r, n]) => `${r} ×${n}`).join(", ")),
        h("td", {}, when(s.latestReport)),
        h("td", {}, s.hidden ? h("span", { class: "badge" }, "hidden") : "shown")))))))
      : h("p", { class: "muted" }, "Nothing is reported."),
    pager(data.total, data.offset, limit, p, "reports"));
}

async function playersPage(view, params) {
  const q = params.get("q") ?? "";
  const search = h("input", { type: "search", value: q, placeholder: "start of a player id" });
  view.append(h("h1", {}, "Players"),
    h("form", { class: "tools", onsubmit: (e) => { e.preventDefault(); go("players", { q: search.value }); } },
      h("label", {}, "Player id", search), h("button", { type: "submit" }, "Search")));
  if (!q) return;
  const data = await api("GET", "/players" + query({ q }));
  view.append(data.items.length ? h("div", { class: "scroll" }, h("table", {},
    h("thead", {}, h("tr", {}, h("th", {}, "Player"), h("th", {}, "Since"), h("th", {}, "Revoked"))),
    h("tbody", {}, data.items.map((p) => h("tr", {},
      h("td", {}, h("a", { href: "#/player/" + enc(p.uid) }, p.uid)), h("td", {}, when(p.created)),
      h("td", {}, p.revoked ? "yes" : "no"))))))
    : h("p", { class: "muted" }, "No player's id starts so."));
}

async function playerPage(view, uid) {
  const p = await api("GET", "/players/" + enc(uid));
  const act = (label, run, cls) => h("button", { type: "button", class: cls, onclick: async () => {
    try { await run(); render(); } catch (error) { toast(error.message); }
  } }, label);
  const removeEntry = (params, what) => act("Remove", async () => {
    if (!confirm(`Remove ${uid}'s entry on ${what}?`)) return;
    await api("DELETE", `/players/${enc(uid)}/leaderboard` + query(params));
    toast("entry removed");
  });
  const entries = [
    ...Object.entries(p.leaderboard ?? {}).map(([section, score]) => [`board ${section}`, score, removeEntry({ section }, section)]),
    ...Object.entries(p.sceneScores ?? {}).map(([scene, score]) => [`scene ${scene}`, score, removeEntry({ scene }, scene)]),
  ];
  view.append(h("h1", {}, "Player ", uid),
    h("p", {}, p.account ? `Account since ${when(p.account.created)}${p.account.revoked ? ", tokens revoked" : ""}` : "No account on this server.",
      " · ", `${p.reportsMade.length} reports made`, " · ", p.uploadsBlocked ? "uploads blocked" : "may upload"),
    h("div", { class: "actions" },
      act("Revoke tokens", async () => {
        if (!confirm(`Revoke every token of ${uid}? They must sign in again.`)) return;
        await api("POST", `/players/${enc(uid)}/revoke`);
        toast("tokens revoked");
      }, "danger"),
      act(p.uploadsBlocked ? "Allow uploads" : "Block uploads", async () => {
        await api("PUT", `/players/${enc(uid)}/uploads`, { blocked: !p.uploadsBlocked });
      })),
    h("h2", {}, "Leaderboard entries"),
    entries.length ? h("table", {}, h("tbody", {}, entries.map(([what, score, button]) =>
      h("tr", {}, h("td", {}, what), h("td", {}, score), h("td", {}, button)))))
      : h("p", { class: "muted" }, "None."),
    h("h2", {}, "Scenes"),
    p.scenes.length ? h("table", {}, h("tbody", {}, p.scenes.map((s) => h("tr", {},
      h("td", {}, h("a", { href: "#/scene/" + enc(s.name) }, s.name)), h("td", {}, when(s.uploadTime)),
      h("td", {}, `${s.reports} reports`), h("td", {}, s.hidden ? h("span", { class: "badge" }, "hidden") : "shown")))))
      : h("p", { class: "muted" }, "None."),
    h("h2", {}, "Reports made"),
    p.reportsMade.length ? h("table", {}, h("tbody", {}, p.reportsMade.map((r) => h("tr", {},
      h("td", {}, h("a", { href: "#/scene/" + enc(r.scene) }, r.scene)), h("td", {}, r.report?.reason ?? ""),
      h("td", {}, when(r.report?.time))))))
      : h("p", { class: "muted" }, "None."),
    h("h2", {}, "Statistics"),
    Object.keys(p.statistics ?? {}).length ? h("pre", {}, JSON.stringify(p.statistics, null, 2)) : h("p", { class: "muted" }, "None."));
}

// One form per setting, its field chosen by the stored value's type.
function settingRow(item) {
  const id = `setting-${item.ns}-${item.path}`;
  const field = item.type === "boolean" ? h("input", { type: "checkbox", id, checked: item.value === true })
    : item.type === "number" ? h("input", { type: "number", id, step: "any", value: item.value, required: true })
    : h("input", { type: "text", id, value: item.value ?? "", maxlength: 4096 });
  const changed = h("td", { class: "muted" }, item.changedBy ? `${item.changedBy}, ${when(item.changedAt)}` : item.default ? "server default" : "–");
  const save = async (event) => {
    event.preventDefault();
    const value = item.type === "boolean" ? field.checked : item.type === "number" ? Number(field.value) : field.value;
    try {
      const saved = await api("PUT", "/settings", { ns: item.ns, path: item.path, value });
      changed.textContent = `${saved.changedBy}, ${when(saved.changedAt)}`;
      toast(`${item.path} saved`);
    } catch (error) { toast(error.message); }
  };
  return h("tr", { "data-setting": `${item.ns}/${item.path}` },
    h("td", {}, h("label", { for: id }, item.path), h("span", { class: "muted" }, item.ns)),
    h("td", {}, h("form", { class: "tools", onsubmit: save }, field, h("button", { type: "submit" }, "Save"))),
    changed);
}

async function settingsPage(view) {
  const data = await api("GET", "/settings");
  view.append(h("h1", {}, "Feature switches and ad settings"),
    h("div", { class: "scroll" }, h("table", { id: "settings" },
      h("thead", {}, h("tr", {}, h("th", {}, "Setting"), h("th", {}, "Value"), h("th", {}, "Changed last by"))),
      h("tbody", {}, data.items.map(settingRow)))));
}

async function auditPage(view, params) {
  const before = params.get("before") ?? "";
  const data = await api("GET", "/audit" + query({ limit: 50, before }));
  view.append(h("h1", {}, "Audit log"),
    h("div", { class: "scroll" }, stacked(h("table", { id: "audit" },
      h("thead", {}, h("tr", {}, ["When", "Who", "Action", "Target", "Detail"].map((t) => h("th", {}, t)))),
      h("tbody", {}, data.items.map((a) => h("tr", {}, h("td", {}, when(a.time)), h("td", {}, a.actor),
        h("td", {}, a.action), h("td", {}, a.target), h("td", { class: "detail" }, a.detail == null ? "" : JSON.stringify(a.detail)))))))),
    h("div", { class: "pager" }, before ? h("a", { href: "#/audit" }, "Newest") : null,
      data.next != null ? h("a", { href: "#/audit" + query({ before: data.next }) }, "Older") : null));
}

async function eventsPage(view, params) {
  const p = { name: params.get("name") ?? "", userId: params.get("userId") ?? "",
              since: params.get("since") ?? "", until: params.get("until") ?? "", before: params.get("before") ?? "" };
  const toMs = (local) => (local ? new Date(local).getTime() : "");
  const data = await api("GET", "/events" + query({ name: p.name, userId: p.userId, since: toMs(p.since),
                                                     until: toMs(p.until), before: p.before, limit: 50 }));
  const field = (name, label, type = "text") => h("label", {}, label, h("input", { name, type, value: p[name] }));
  view.append(h("h1", {}, "Analytics events"),
    h("form", { class: "tools", onsubmit: (e) => {
      e.preventDefault();
      go("events", Object.fromEntries([...new FormData(e.target)]));
    } }, field("name", "Event name"), field("userId", "Player id"), field("since", "Since", "datetime-local"),
      field("until", "Until", "datetime-local"),
      h("button", { type: "submit" }, "Filter")),
    h("div", { class: "scroll" }, stacked(h("table", { id: "events" },
      h("thead", {}, h("tr", {}, ["When", "Event", "Player", "Fields"].map((t) => h("th", {}, t)))),
      h("tbody", {}, data.items.map((e) => {
        const { id, time, name, userId, ...rest } = e;
        return h("tr", {}, h("td", {}, when(time)), h("td", {}, name), h("td", {}, userId ?? ""),
          h("td", { class: "detail" }, JSON.stringify(rest)));
      }))))),
    h("div", { class: "pager" }, p.before ? h("a", { href: "#/events" + query({ ...p, before: "" }) }, "Newest") : null,
      data.next != null ? h("a", { href: "#/events" + query({ ...p, before: data.next }) }, "Older") : null));
}

function chart(title, type, labels, datasets) {
  const canvas = h("canvas", { "aria-label": title, role: "img" });
  const card = h("div", { class: "card" }, h("h2", {}, title), canvas);
  charts.push(new Chart(canvas, { type, data: { labels, datasets },
    options: { responsive: true, maintainAspectRatio: false, animation: false,
               scales: { y: { beginAtZero: true } } } }));
  return card;
}

async function dashboardPage(view, params) {
  const days = Number(params.get("days") ?? 14);
  const [data, metrics] = await Promise.all([api("GET", "/dashboard" + query({ days })), api("GET", "/metrics")]);
  const labels = data.days.map((d) => d.date.slice(5));
  const series = (key, label) => ({ label, data: data.days.map((d) => d[key]) });
  const charts = h("div", { class: "charts" });
  view.append(h("h1", {}, "Dashboard"),
    h("div", { class: "tools" }, h("label", {}, "Days", h("select", { onchange: (e) => go("dashboard", { days: e.target.value }) },
      [7, 14, 30, 90].map((n) => h("option", { value: n, selected: n === days }, n))))),
    charts);
  charts.append(
    chart("Players and sessions", "line", labels, [series("activePlayers", "active players"), series("sessions", "sessions")]),
    chart("Minutes played", "bar", labels, [{ label: "minutes", data: data.days.map((d) => Math.round(d.secondsPlayed / 60)) }]),
    chart("Uploads, downloads and votes", "bar", labels,
          [series("uploads", "uploads"), series("downloads", "downloads"), series("votes", "votes")]),
    chart("Interstitial fill rate (%)", "bar", data.fillRate.map((f) => `${f.ns}/${f.app} ${f.network}`),
          [{ label: "filled", data: data.fillRate.map((f) => Math.round(100 * f.rate)) }]));
  // Requests since the server started, by route, answered and refused.
  const routes = [...new Set(metrics.requests.map((r) => r.route))].sort();
  const byClass = (test) => routes.map((route) => metrics.requests
    .filter((r) => r.route === route && test(r.status)).reduce((sum, r) => sum + r.count, 0));
  charts.append(chart("Requests by route since the start", "bar", routes, [
    { label: "answered", data: byClass((s) => s < 400) },
    { label: "refused (4xx)", data: byClass((s) => s >= 400 && s < 500) },
    { label: "errors (5xx)", data: byClass((s) => s >= 500) }]));
  const top = (title, list, unit) => h("div", { class: "card" }, h("h2", {}, title),
    list.length ? h("ol", {}, list.map((s) => h("li", {}, h("a", { href: "#/scene/" + enc(s.name) }, s.name), ` (${s.count} ${unit})`)))
      : h("p", { class: "muted" }, "No scenes yet."));
  charts.append(top("Most downloaded scenes", data.topScenes.byDownloads, "downloads"),
                top("Most liked scenes", data.topScenes.byLikes, "likes"));
}

const pages = {
  dashboard: (v, a, p) => dashboardPage(v, p), scenes: (v, a, p) => scenesPage(v, p), scene: (v, a) => scenePage(v, a),
  reports: (v, a, p) => reportsPage(v, p), players: (v, a, p) => playersPage(v, p), player: (v, a) => playerPage(v, a),
  settings: (v) => settingsPage(v), audit: (v, a, p) => auditPage(v, p), events: (v, a, p) => eventsPage(v, p),
};
const navOf = { scene: "scenes", player: "players" };

let rendering = 0;
async function render() {
  if (!csrfToken) return;
  const { page, arg, params } = place();
  const ticket = ++rendering;
  for (const c of charts) c.destroy();
  charts = [];
  const view = h("div", { id: "page", "data-page": page });
  for (const a of document.querySelectorAll("#nav a"))
    a.classList.toggle("active", a.getAttribute("href") === "#/" + (navOf[page] ?? page));
  try {
    await (pages[page] ?? pages.dashboard)(view, arg, params);
  } catch (error) {
    if (error.status === 401) return;
    view.append(h("p", { class: "error", role: "alert" }, error.message));
  }
  if (ticket !== rendering) return;  // a newer place was asked for meanwhile
  view.dataset.ready = "true";
  $("view").replaceChildren(view);
}

window.addEventListener("hashchange", render);

// A reloaded page keeps its session: the cookie is still there, the CSRF token is asked again.
api("GET", "/session").then(showSession, () => showSignIn());
