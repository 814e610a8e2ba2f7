// Live frame codec: encode + decode of one mixed frame set with the client's codec against protobufjs on
// the same layouts, in Node and in Chromium. Target: ratio (protobufjs's time over ours) at least 1.0.
import { createServer } from "node:http";
import { join, resolve } from "node:path";
import { launchWithProfile } from "./chromium.mjs";
import { bundleModule } from "./webBundle.mjs";

const workload = join(resolve(import.meta.dirname, "../web"), "scripts/frameCodecWorkload.ts");
const [bundle] = await bundleModule(workload, { fileName: "workload", oneFile: true });
const code = bundle.code;

function report(where, figures) {
  console.log(
    `${where}: ${figures.frames} frames (${figures.wireBytes} bytes on the wire), encode + decode ×20: ` +
      `client ${figures.oursMs.toFixed(1)} ms, protobufjs ${figures.protobufMs.toFixed(1)} ms, ` +
      `ratio ${figures.ratio.toFixed(2)} (protobufjs on its own shapes, times as numbers: ` +
      `${figures.protobufRawMs.toFixed(1)} ms, ratio ${(figures.protobufRawMs / figures.oursMs).toFixed(2)})`,
  );
  const slower = Object.entries(figures.byType).filter(([, one]) => one.ratio < 1);
  for (const [type, one] of slower)
    console.log(
      `  slower on "${type}": ${one.oursMs.toFixed(2)} vs ${one.protobufMs.toFixed(2)} ms (${one.ratio.toFixed(2)})`,
    );
  return figures.ratio;
}

// Node: the same bundle, loaded from a data URL.
const nodeModule = await import(`data:text/javascript;base64,${Buffer.from(code).toString("base64")}`);
const nodeRatio = report(`Node ${process.versions.node}`, nodeModule.runCodecBenchmark());

const server = createServer((req, res) => {
  if (req.url === "/workload.js") res.writeHead(200, { "Content-Type": "text/javascript" }).end(code);
  else res.writeHead(200, { "Content-Type": "text/html" }).end('<!doctype html><meta charset="utf-8">');
});
await new Promise((done) => server.listen(0, "127.0.0.1", done));
const { context, close } = await launchWithProfile();
let browserRatio;
try {
  const tab = await context.newPage();
  await tab.goto(`http://127.0.0.1:${server.address().port}/`);
  const figures = await tab.evaluate(async () => (await import("/workload.js")).runCodecBenchmark());
  browserRatio = report(`Chromium ${context.browser()?.version() ?? ""}`.trim(), figures);
} finally {
  await close();
  server.close();
}
const met = nodeRatio >= 1 && browserRatio >= 1;
console.log(met ? "target met: the client's codec is at least as fast in both" : "target NOT met");
