import { startService } from "./server";
import { settingsFromEnv } from "./settings";

const service = await startService(settingsFromEnv(process.env));
console.log(`Zelk local service listening on ${service.url}`);

for (const signal of ["SIGINT", "SIGTERM"] as const) {
  process.on(signal, () => {
    service.close().then(() => process.exit(0));
  });
}
