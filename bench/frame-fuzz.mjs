// Fuzzes the client's live frame decoder in Node for a bounded number of inputs and time (not part of the
// test run). Usage: node bench/frame-fuzz.mjs [seconds, default 600] [inputs, default 3000000] [seed]
import { join, resolve } from "node:path";
import { bundleModule } from "./webBundle.mjs";

const [seconds = 600, inputs = 3_000_000, seed = Date.now() % 2 ** 31] = process.argv.slice(2).map(Number);
const entry = join(resolve(import.meta.dirname, "../web"), "scripts/frameDecoderFuzz.ts");
const [bundle] = await bundleModule(entry, { fileName: "fuzz", oneFile: true });
const { fuzzFrameDecoder } = await import(
  `data:text/javascript;base64,${Buffer.from(bundle.code).toString("base64")}`
);

const outcome = fuzzFrameDecoder({ seconds, inputs, seed });
console.log(
  `frame decoder fuzz (seed ${seed}): ${outcome.inputs.toLocaleString("en")} inputs in ${outcome.seconds.toFixed(1)} s, ` +
    `${outcome.failures.length} failures`,
);
for (const failure of outcome.failures)
  console.log(`  ${failure.kind}: ${failure.detail} <- ${failure.input}`);
process.exit(outcome.failures.length ? 1 : 0);
