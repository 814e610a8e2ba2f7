import type { Clock } from "./clock";
import type { Db } from "./db";
import type { Router } from "./http";
import type { LiveHub } from "./live/hub";
import type { ServiceSettings } from "./settings";
import type { FaultHooks } from "./testControls/faultHooks";

/** What every area module gets when it registers its routes. */
export interface ServiceContext {
  db: Db;
  router: Router;
  settings: ServiceSettings;
  clock: Clock;
  /** The open live sockets, for areas that pass events on to connected devices. */
  live: LiveHub;
  /** Empty unless the test controls are on: they fill it to inject failures. */
  faults: FaultHooks;
}
