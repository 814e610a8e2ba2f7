// Screens rendered outside a language provider read the built-in dictionaries, which now load on their own;
// every test starts with them in, as a page does once its start-up is past.
import { loadBuiltInDictionaries } from "./builtInLoading";

await loadBuiltInDictionaries();
