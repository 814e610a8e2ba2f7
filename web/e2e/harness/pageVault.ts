// The page's encrypted local store, wired as the client's entry wires it, for tests that drive it alone.
import { wirePageVault } from "../../src/app/wiring";

wirePageVault();

export * from "../../src/vault/vault";
