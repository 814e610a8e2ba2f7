// Sets the document language before the first paint; the entry module refines it later.
(() => {
  try {
    let stored = null;
    try {
      stored = window.localStorage.getItem("zelk.lang");
    } catch {}
    const tag = (stored || navigator.language || "tr").toLowerCase().slice(0, 2);
    const root = document.documentElement;
    root.lang = tag;
    if (tag === "ar" || tag === "fa" || tag === "he" || tag === "ur") root.dir = "rtl";
  } catch {}
})();
