import { SUPPORTED_CODES } from "./languages";

// The build sets the list from the pack files; a module bundled on its own without it assumes every language.
export const PACK_LANGUAGES: readonly string[] =
  typeof __PACK_LANGUAGES__ === "undefined" ? SUPPORTED_CODES : __PACK_LANGUAGES__;
