// The page's service worker: keeps every file of the page in a cache named
// by their hash (written at build time), answers from it first, and drops
// the caches of older builds once it takes over.
"use strict";

const cache_name = "marvon-@MARVON_PAGE_HASH@";
const files = [
  "./",
@MARVON_PAGE_FILES@];

self.addEventListener("install", (event) => {
  event.waitUntil(
    caches.open(cache_name)
      .then((cache) => cache.addAll(files.map((name) => new Request(name, { cache: "reload" }))))
      .then(() => self.skipWaiting()));
});

self.addEventListener("activate", (event) => {
  event.waitUntil(
    caches.keys()
      .then((names) => Promise.all(names
        .filter((name) => name.startsWith("marvon-") && name !== cache_name)
        .map((name) => caches.delete(name))))
      .then(() => self.clients.claim()));
});

self.addEventListener("fetch", (event) => {
  if (event.request.method !== "GET") return;
  event.respondWith(
    caches.open(cache_name)
      .then((cache) => cache.match(event.request, { ignoreSearch: true }))
      .then((hit) => hit || fetch(event.request)));
});
