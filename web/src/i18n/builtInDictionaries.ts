// The English and Turkish texts the client carries; every other language comes from the packs.
import enBase from "./dictionaries/en.base.json";
import enOverlay from "./dictionaries/en.overlay.json";
import trBase from "./dictionaries/tr.base.json";
import trOverlay from "./dictionaries/tr.overlay.json";
import type { DictionarySet } from "./translate";

export const BUILT_IN_DICTIONARIES: DictionarySet = {
  base: { en: enBase, tr: trBase },
  overlay: { en: enOverlay, tr: trOverlay },
};
