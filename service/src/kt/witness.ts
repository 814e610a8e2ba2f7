import type { MerkleTree } from "./merkleTree";
import { cosignHead, type WitnessCosignature } from "./signedHeads";
import type { SigningKey } from "./signingKey";

export interface Witness {
  /** Cosigns the tree's newest head when it extends the last head this witness cosigned. */
  cosign(tree: MerkleTree): WitnessCosignature | undefined;
}

/**
 * A witness beside the log: it watches the log's own tree and refuses to cosign a head whose history
 * differs from the last one it cosigned (it then keeps showing its old cosignature).
 */
export function createWitness(key: SigningKey, logPublicKey: Buffer): Witness {
  let last: { size: number; root: Buffer; cosig: WitnessCosignature } | undefined;
  return {
    cosign(tree) {
      if (tree.size === 0) return last?.cosig;
      if (last && (tree.size < last.size || !tree.root(last.size).equals(last.root))) return last.cosig;
      if (last?.size === tree.size) return last.cosig;
      const root = tree.root(tree.size);
      last = { size: tree.size, root, cosig: cosignHead(key, logPublicKey, tree.size, root) };
      return last.cosig;
    },
  };
}
