// The page's service worker.  The build writes into it every file of the
// page with its SHA-256; the install takes each from the server, past the
// browser's HTTP cache, and keeps the build only when every file is there
// whole and as built (a server caught half-way through a copy fails the
// install, and the build already installed stays in use).  The files are
// answered from the cache first.
//
// The caches of one copy of the page are named after its scope, so that
// copies in other folders of the site keep their own.  A tab keeps the
// build it was opened with: once a new build takes over, the tabs open
// before it are answered from their own build's cache (a list of tabs and
// builds kept in the cache "tabs"), and an old build's cache goes once the
// last of its tabs has gone.
"use strict";

const files = {
@MARVON_PAGE_FILES@};
const scope = self.registration.scope;
const prefix = `marvon ${scope} `;
const cache_name = `${prefix}@MARVON_PAGE_HASH@`;
const tabs_name = `${prefix}tabs`;
const tabs_key = new URL("tabs.json", scope).href;

// ---- The list of tabs and builds: { current: the cache of the build that
// took over last, old: the caches of the builds before it that a tab may
// still have, tabs: { client id: the cache of the build it has } }.

function stored_tabs() {
  const none = { current: null, old: [], tabs: {} };
  return caches.match(tabs_key, { cacheName: tabs_name })
    .then((hit) => (hit ? hit.json() : null))
    .then((kept) => ({ ...none, ...kept }), () => none);
}

// The list as this worker last read or wrote it, for its answers.
let tabs_read = null;
function read_tabs() {
  tabs_read ??= stored_tabs();
  return tabs_read;
}

async function write_tabs(list) {
  tabs_read = Promise.resolve(list);
  const cache = await caches.open(tabs_name);
  await cache.put(tabs_key, new Response(JSON.stringify(list), { headers: { "Content-Type": "application/json" } }));
}

// One change of the list at a time, also among the workers of this scope
// (an old build's worker can still be tidying up after a page it answered
// while a new one takes over), each on the list as stored.
let changes = Promise.resolve();
function change_tabs(how) {
  const change = async () => write_tabs(await how(await stored_tabs()));
  changes = changes.then(() => (self.navigator.locks ? self.navigator.locks.request(tabs_name, change) : change()))
    .catch(() => {});
  return changes;
}

// Forgets the tabs that are gone, and deletes the caches of the old builds
// that no open tab has.  Only builds that have taken over are deleted: a
// cache the list does not name may be a new build's, still being
// installed.
function tidy() {
  return change_tabs(async (list) => {
    const open = new Set((await self.clients.matchAll({ includeUncontrolled: true, type: "all" })).map((c) => c.id));
    const kept = { current: list.current, old: [], tabs: {} };
    for (const [id, name] of Object.entries(list.tabs)) if (open.has(id)) kept.tabs[id] = name;
    const needed = new Set([cache_name, list.current, ...Object.values(kept.tabs)]);
    for (const name of list.old) {
      if (needed.has(name)) kept.old.push(name);
      else await caches.delete(name);
    }
    return kept;
  });
}

// ---- Install: every file fetched, checked and only then stored.

function hex(buffer) {
  return Array.from(new Uint8Array(buffer), (b) => b.toString(16).padStart(2, "0")).join("");
}

async function take_build() {
  const fetched = await Promise.all(Object.entries(files).map(async ([name, hash]) => {
    const response = await fetch(new Request(name, { cache: "reload" }));
    if (!response.ok || response.redirected)
      throw new Error(`${name}: ${response.redirected ? "redirected" : response.status}`);
    const kept = response.clone();
    if (hex(await crypto.subtle.digest("SHA-256", await response.arrayBuffer())) !== hash)
      throw new Error(`${name} is not the one this build has`);
    return [name, kept];
  }));
  const cache = await caches.open(cache_name);
  try {
    for (const [name, response] of fetched) await cache.put(name, response);
  } catch (error) {
    await caches.delete(cache_name);
    throw error;
  }
}

self.addEventListener("install", (event) => {
  event.waitUntil(take_build().then(() => self.skipWaiting()));
});

// The tabs open now were opened with the build that had taken over before
// this one (those from still older builds are on the list already).
self.addEventListener("activate", (event) => {
  event.waitUntil(change_tabs(async (list) => {
    const kept = { current: cache_name, old: list.old.filter((name) => name !== cache_name), tabs: { ...list.tabs } };
    if (list.current !== null && list.current !== cache_name) {
      if (!kept.old.includes(list.current)) kept.old.push(list.current);
      for (const tab of await self.clients.matchAll({ type: "all" })) kept.tabs[tab.id] ??= list.current;
    }
    return kept;
  }).then(tidy).then(() => self.clients.claim()));
});

// ---- Answers: a tab's requests from its build's cache, a page opened now
// from this build's; the page's folder is its index.html.

function key(request) {
  const url = new URL(request.url);
  url.search = "";
  url.hash = "";
  return url.href === scope ? new URL("index.html", scope).href : url.href;
}

async function answer(event) {
  const tab = event.request.mode === "navigate" ? undefined : (await read_tabs()).tabs[event.clientId];
  const hit = await caches.match(key(event.request), { cacheName: tab ?? cache_name });
  return hit ?? fetch(event.request);
}

self.addEventListener("fetch", (event) => {
  if (event.request.method !== "GET") return;
  event.respondWith(answer(event));
  if (event.request.mode === "navigate") event.waitUntil(tidy());
});
