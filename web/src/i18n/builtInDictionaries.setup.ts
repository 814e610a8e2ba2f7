// Screens rendered outside a language provider read the built-in dictionaries, which now load on their own;
// every test starts with both languages in, as a page has once it needed each.
import { loadBuiltInDictionaries } from "./builtInLoading";

await Promise.all([loadBuiltInDictionaries("en"), loadBuiltInDictionaries("tr")]);
