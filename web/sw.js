// The page's service worker.  The build writes into it every file of the
// page with its SHA-256, and names the build's cache after a hash of them
// and of this worker.  The install takes each file the page needs to play
// from the HTTP cache where that holds this build's (the page's own first
// load put it there), else from the host, asked again past the cache (a
// host that has it unchanged answers 304, with no body), and keeps the
// build only when every file is there whole and as built (a server
// caught half-way through a copy fails the install, and the build already
// installed stays in use).  The icons and the font's licence, which play
// does not need, are stored when first asked for, checked the same way.
// The files are answered from the cache first.
//
// The caches of one copy of the page are named after its scope, so that
// copies in other folders of the site keep their own.  A tab keeps the
// build it was opened with: once a new build takes over, the tabs open
// before it are answered from their own build's cache, and an old build's
// cache goes once the last of its tabs has gone.
"use strict";

const files = {
@MARVON_PAGE_FILES@};
const scope = self.registration.scope;
const prefix = `marvon ${scope} `;
const cache_name = `${prefix}@MARVON_PAGE_HASH@`;
const tabs_name = `${prefix}tabs`;
const asked_later = new Set(["icon-192.png", "icon-512.png", "LICENSE-DejaVu.txt"]);

// ---- The list of tabs and builds, in the cache "tabs", one entry a fact:
//   current       the cache of the build that took over last
//   old/NAME      the cache of a build before it that a tab may still have
//   tab/ID        the cache of the build the tab (client) ID has
// Each change is one put or one delete of one entry, so that workers of
// two builds changing the list at once lose nothing (browsers without Web
// Locks have no way to make them take turns).  Only a build's activation
// adds entries, and activations come one at a time; it writes a tab's
// entries before the build's old/ entry, and that before current, while
// the tidying reads current, then old/, then tab/: whoever sees a build
// old also sees the tabs that have it.

const entry = (name) => new URL(`tabs/${name}`, scope).href;
const old_entry = (build) => entry(`old/${encodeURIComponent(build)}`);
const tab_entry = (id) => entry(`tab/${encodeURIComponent(id)}`);

async function read_entry(key) {
  const hit = await caches.match(key, { cacheName: tabs_name });
  return hit ? hit.text() : null;
}

async function write_entry(key, value) {
  await (await caches.open(tabs_name)).put(key, new Response(value, { headers: { "Content-Type": "text/plain" } }));
}

// The builds named by entries whose key starts with `start`, by key.
async function read_entries(start) {
  const cache = await caches.open(tabs_name);
  const found = new Map();
  for (const request of await cache.keys()) {
    if (!request.url.startsWith(start)) continue;
    const hit = await cache.match(request);
    if (hit) found.set(request.url, await hit.text());
  }
  return found;
}

// The build each tab has, as this worker read it: a tab's entry is
// written before the worker that answers the tab takes over, and never
// changes while the tab is open.
const tab_builds = new Map();
function tab_build(id) {
  if (!tab_builds.has(id)) tab_builds.set(id, read_entry(tab_entry(id)).catch(() => null));
  return tab_builds.get(id);
}

// A build being installed, or installed and waiting, has a cache that no
// entry names yet.
const installing = () => self.registration.installing !== null || self.registration.waiting !== null;

// Forgets the tabs that are gone, and deletes the caches of the old builds
// that no open tab has.
async function tidy() {
  const current = await read_entry(entry("current"));
  const old = await read_entries(entry("old/"));
  const tabs = await read_entries(entry("tab/"));
  const open = new Set((await self.clients.matchAll({ includeUncontrolled: true, type: "all" })).map((c) => tab_entry(c.id)));
  const needed = new Set([cache_name, current]);
  const tabs_cache = await caches.open(tabs_name);
  for (const [key, build] of tabs) {
    if (open.has(key)) needed.add(build);
    else await tabs_cache.delete(key);
  }
  for (const [key, build] of old) {
    if (needed.has(build)) continue;
    // A build installed again may be taking this cache back; a build that
    // has just taken over may be this one.
    if (installing() || await read_entry(entry("current")) === build) continue;
    await caches.delete(build);
    await tabs_cache.delete(key);
  }
}

// Deletes the caches of this scope that no entry names: an install cut
// off part way, or a build whose entries an older worker lost.
async function sweep() {
  const names = (await caches.keys()).filter((name) => name.startsWith(prefix) && name !== tabs_name);
  if (installing()) return;
  const named = new Set([cache_name, await read_entry(entry("current")),
    ...(await read_entries(entry("old/"))).values(), ...(await read_entries(entry("tab/"))).values()]);
  for (const name of names) if (!named.has(name)) await caches.delete(name);
}

// The list as workers before these entries kept it, whole in one entry
// ({ current, old: [caches], tabs: { id: cache } }), made entries.
async function take_list_file(tabs_cache) {
  const file = new URL("tabs.json", scope).href;
  const list = await caches.match(file, { cacheName: tabs_name }).then((hit) => (hit ? hit.json() : null)).catch(() => null);
  if (list === null) return;
  for (const [id, build] of Object.entries(list.tabs ?? {}))
    if (await read_entry(tab_entry(id)) === null) await write_entry(tab_entry(id), build);
  for (const build of list.old ?? []) await write_entry(old_entry(build), build);
  if (list.current && await read_entry(entry("current")) === null) await write_entry(entry("current"), list.current);
  await tabs_cache.delete(file);
}

// The tabs open now were opened with the build that had taken over before
// this one (those from still older builds have their entries already).
async function take_over() {
  const tabs_cache = await caches.open(tabs_name);
  await take_list_file(tabs_cache);
  await tabs_cache.delete(old_entry(cache_name));  // a build taken back
  const previous = await read_entry(entry("current"));
  if (previous !== null && previous !== cache_name) {
    for (const tab of await self.clients.matchAll({ type: "all" }))
      if (await read_entry(tab_entry(tab.id)) === null) await write_entry(tab_entry(tab.id), previous);
    await write_entry(old_entry(previous), previous);
  }
  await write_entry(entry("current"), cache_name);
  await sweep();
  await tidy();
}

// ---- Install: every file taken, checked and only then stored.

function hex(buffer) {
  return Array.from(new Uint8Array(buffer), (b) => b.toString(16).padStart(2, "0")).join("");
}

// Whether the answer is the file as this build has it.
async function is_built(name, response) {
  return response.ok && !response.redirected &&
    hex(await crypto.subtle.digest("SHA-256", await response.clone().arrayBuffer())) === files[name];
}

// The file as this build has it: from the HTTP cache where it holds that
// (the page's own load put it there, under the folder's address for the
// page itself), else from the host, asked again past what the cache holds
// ("no-cache": a host that has it unchanged answers 304, with no body).
async function fetch_checked(name) {
  const address = new URL(name, scope).href;
  for (const cached of name === "index.html" ? [scope, address] : [address]) {
    const response = await fetch(cached, { cache: "only-if-cached", mode: "same-origin" }).catch(() => null);
    if (response !== null && await is_built(name, response)) return response;
  }
  const response = await fetch(address, { cache: "no-cache" });
  if (!response.ok || response.redirected)
    throw new Error(`${name}: ${response.redirected ? "redirected" : response.status}`);
  if (!(await is_built(name, response))) throw new Error(`${name} is not the one this build has`);
  return response;
}

async function take_build() {
  const names = Object.keys(files).filter((name) => !asked_later.has(name));
  const fetched = await Promise.all(names.map(async (name) => [name, await fetch_checked(name)]));
  // The same build installed again has its cache already, maybe in use.
  const existed = await caches.has(cache_name);
  const cache = await caches.open(cache_name);
  try {
    for (const [name, response] of fetched) await cache.put(name, response);
  } catch (error) {
    if (!existed) await caches.delete(cache_name);
    throw error;
  }
}

self.addEventListener("install", (event) => {
  event.waitUntil(take_build().then(() => self.skipWaiting()));
});

self.addEventListener("activate", (event) => {
  event.waitUntil(take_over().catch(() => {}).then(() => self.clients.claim()));
});

// ---- Answers: a tab's requests from its build's cache, a page opened now
// from this build's; the page's folder is its index.html.

function key(request) {
  const url = new URL(request.url);
  url.search = "";
  url.hash = "";
  return url.href === scope ? new URL("index.html", scope).href : url.href;
}

// A file of this build that the install left for later is stored once it
// has come whole and as built; anything else comes from the network as it
// is.
async function from_network(request, build) {
  const response = await fetch(request);
  const address = key(request);
  const name = address.startsWith(scope) ? address.slice(scope.length) : null;
  if (build === cache_name && asked_later.has(name) && name in files && await is_built(name, response))
    await (await caches.open(cache_name)).put(name, response.clone()).catch(() => {});
  return response;
}

async function answer(event) {
  const tab = event.request.mode === "navigate" ? null : await tab_build(event.clientId);
  const build = tab ?? cache_name;
  const hit = await caches.match(key(event.request), { cacheName: build });
  return hit ?? from_network(event.request, build);
}

self.addEventListener("fetch", (event) => {
  if (event.request.method !== "GET") return;
  event.respondWith(answer(event));
  if (event.request.mode === "navigate") event.waitUntil(tidy().catch(() => {}));
});
