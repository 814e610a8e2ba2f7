// Evaluated before every other module of the client (the entry module imports it first), because the
// storage confinement must precede any storage or database access.
import { migrateLegacyKeys } from "../slots/legacyKeys";
import { installSlotNamespace } from "../slots/slotNamespace";

installSlotNamespace();
migrateLegacyKeys();
