// Service worker of the web build (plain browsers only; the desktop client never registers it).
self.addEventListener("install", () => self.skipWaiting());
self.addEventListener("activate", (event) => event.waitUntil(self.clients.claim()));
