// Sets the document language before the first paint; the entry module refines it later.
(() => {
  try {
    let stored = null;
    try {
      stored = window.localStorage.getItem("zelk.lang");
    } catch {}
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
