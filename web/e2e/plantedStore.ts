import type { Page } from "playwright-core";

/**
 * Before the client ever runs on this origin: a stored session (when given), and an encrypted-store snapshot sealed
 * under a key that is thrown away, as after a lost browser key or a reset desktop secret store.
 */
export async function plantUnopenableSnapshot(page: Page, session?: unknown): Promise<void> {
  await page.evaluate(
    async (stored) => {
      if (stored) localStorage.setItem("zelk.session", stored);
      const lostKey = await crypto.subtle.generateKey({ name: "AES-GCM", length: 256 }, false, ["encrypt"]);
      const nonce = crypto.getRandomValues(new Uint8Array(12));
      const sealed = new Uint8Array(
        await crypto.subtle.encrypt(
          { name: "AES-GCM", iv: nonce },
          lostKey,
          new TextEncoder().encode('{"brontavel.identity":"gone"}'),
        ),
      );
      const db = await new Promise<IDBDatabase>((resolve, reject) => {
        const request = indexedDB.open("zelk-vault", 1);
        request.onupgradeneeded = () => request.result.createObjectStore("kv");
        request.onsuccess = () => resolve(request.result);
        request.onerror = () => reject(request.error);
      });
      const tx = db.transaction("kv", "readwrite");
      tx.objectStore("kv").put(new Uint8Array([...nonce, ...sealed]), "blob");
      await new Promise((resolve) => {
        tx.oncomplete = resolve;
      });
      db.close();
    },
    session === undefined ? "" : JSON.stringify(session),
  );
}
