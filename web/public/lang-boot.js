// Sets the document language before the first paint; the entry module refines it later. The account
// slot is not confined yet, so the slot's own stored choice is found here the way the slot namespace
// chooses the slot: the tab's slot, else a notification's account, else the registry's active slot.
(() => {
  try {
    const attempt = (read) => {
      try {
        return read();
      } catch {
        return null;
      }
    };
    const local = attempt(() => window.localStorage);
    const registry = attempt(() => JSON.parse(local.getItem("zelk.accounts.v1")));
    const slots = registry && Array.isArray(registry.slots) ? registry.slots : [];
    const listed = (slot) => slot === 0 || slots.some((entry) => entry?.slot === slot);
    const tabText = attempt(() => window.sessionStorage.getItem("zelk.accounts.tab"));
    let slot = tabText && /^\d{1,3}$/.test(tabText) ? Number(tabText) : registry?.active;
    const wantedUser = attempt(() =>
      new URLSearchParams(window.location.search).get("acct_uid").trim().slice(0, 64),
    );
    const owner =
      wantedUser &&
      slots.find(
        (entry) => typeof entry?.userId === "string" && entry.userId.trim().slice(0, 64) === wantedUser,
      );
    if (owner) slot = owner.slot;
    if (!listed(slot)) slot = listed(registry?.active) ? registry.active : 0;
    const prefix = slot ? `@acct${slot}/` : "";
    const stored = attempt(() => local.getItem(`${prefix}zelk.lang`));
    const chosen = (stored || navigator.language || "tr").toLowerCase();
    const tag = chosen.slice(0, 2);
    // The same right-to-left languages as the language provider, with the aliases that name them.
    const primary = chosen.split(/[-_]/)[0];
    const rightToLeft = ["ar", "fa", "he", "ur", "ps", "yi", "iw", "ckb"];
    const root = document.documentElement;
    root.lang = tag;
    if (rightToLeft.includes(primary)) root.dir = "rtl";
  } catch {}
})();
