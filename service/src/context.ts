import type { Db } from "./db";
import type { Router } from "./http";
import type { ServiceSettings } from "./settings";

/** What every area module gets when it registers its routes. */
export interface ServiceContext {
  db: Db;
  router: Router;
  settings: ServiceSettings;
}
