// The English texts the client carries: one chunk, loaded only when a page needs English.
import base from "./en.base.json";
import overlay from "./en.overlay.json";

export const BUILT_IN = { base, overlay };
