import { useCallback, useEffect, useState } from "preact/hooks";
import { serviceApi } from "../../api/catalogue";
import type { Session } from "../../session/sessionStore";

export interface CloudBackupMeta {
  exists: boolean;
  updatedAt?: string;
}

/** What the service holds for this account, asked on opening and again after every change. */
export function useCloudBackup(session: Session) {
  const [meta, setMeta] = useState<CloudBackupMeta>({ exists: false });
  const refresh = useCallback(async () => {
    try {
      const { backup } = await serviceApi(session).backupMeta();
      const updatedAt = typeof backup.updated_at === "string" ? backup.updated_at : undefined;
      setMeta({ exists: backup.exists === true, ...(updatedAt ? { updatedAt } : {}) });
    } catch {
      // Without an answer the section offers only what works without the service.
    }
  }, [session]);
  useEffect(() => {
    void refresh();
  }, [refresh]);
  return { meta, refresh };
}
