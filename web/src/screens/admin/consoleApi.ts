import type { ServiceApi } from "../../api/catalogue";

/** The operations the console's stores call; tests hand in fakes. */
export type ConsoleApi = Pick<
  ServiceApi,
  | "adminAccess"
  | "adminIncidents"
  | "acknowledgeIncident"
  | "incidentDetail"
  | "incidentAction"
  | "adminAccount"
  | "adminAccountAction"
  | "adminHealth"
  | "adminEvents"
  | "adminStats"
  | "adminConnections"
  | "adminTotpStatus"
  | "adminTotpSetup"
  | "adminTotpEnable"
  | "adminTotpDisable"
>;
