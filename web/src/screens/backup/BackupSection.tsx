import "../lock/lock.css";
import { useRef, useState } from "preact/hooks";
import { serviceApi } from "../../api/catalogue";
import { BACKUP_FILE_TYPES, backupPasswordProblem, encryptBackup } from "../../crypto/backup/backupFile";
import { collectBackup } from "../../crypto/backup/backupPayload";
import { restoreBackup } from "../../crypto/backup/restoreBackup";
import { errorText } from "../../i18n/errorTexts";
import { useLanguage } from "../../i18n/LanguageProvider";
import { pageBackupStore } from "../../session/backup/pageBackupStore";
import type { Session } from "../../session/sessionStore";
import { flushVault } from "../../vault/vault";
import { saveBackupFile } from "./saveBackupFile";
import { useCloudBackup } from "./useCloudBackup";

const RELOAD_AFTER_RESTORE_MS = 300;

/** Save this device's keys under a password (file, and optionally the service), and restore them. */
export function BackupSection({ session }: { session: Session }) {
  const { t } = useLanguage();
  const { meta, refresh } = useCloudBackup(session);
  const [password, setPassword] = useState("");
  const [confirm, setConfirm] = useState("");
  const [busy, setBusy] = useState(false);
  const [note, setNote] = useState("");
  // A backup text waiting for its password before it is opened.
  const [pending, setPending] = useState<string>();
  const [unlockPassword, setUnlockPassword] = useState("");
  const fileRef = useRef<HTMLInputElement>(null);

  const run = async (work: () => Promise<string | undefined>) => {
    setBusy(true);
    try {
      const done = await work();
      if (done) setNote(done);
    } catch (error) {
      setNote(errorText(error, t, "backup.fail"));
    } finally {
      setBusy(false);
    }
  };

  const create = (upload: boolean) => {
    if (backupPasswordProblem(password)) return setNote(t("backup.short"));
    if (password !== confirm) return setNote(t("backup.mismatch"));
    void run(async () => {
      const payload = collectBackup(pageBackupStore(), session.user.id, session.user.username ?? "");
      const text = await encryptBackup(payload, password);
      saveBackupFile(text);
      if (!upload) return t("backup.downloaded");
      await serviceApi(session).putBackup(text);
      await refresh();
      return t("backup.saved");
    });
  };

  const restore = (event: Event) => {
    event.preventDefault();
    const text = pending;
    if (text === undefined) return;
    void run(async () => {
      await restoreBackup(pageBackupStore(), text, unlockPassword, session.user.id);
      await flushVault();
      setPending(undefined);
      setTimeout(() => window.location.reload(), RELOAD_AFTER_RESTORE_MS);
      return t("backup.restored");
    });
  };

  const fromCloud = () =>
    void run(async () => {
      setPending(await serviceApi(session).getBackup());
      setUnlockPassword("");
      return undefined;
    });

  const fromFile = (event: Event) => {
    const file = (event.currentTarget as HTMLInputElement).files?.[0];
    (event.currentTarget as HTMLInputElement).value = "";
    if (!file) return;
    void run(async () => {
      setPending(await file.text());
      setUnlockPassword("");
      return undefined;
    });
  };

  const remove = () => {
    if (!window.confirm(t("backup.deleteAsk"))) return;
    void run(async () => {
      await serviceApi(session).deleteBackup();
      await refresh();
      return t("backup.deleted");
    });
  };

  return (
    <section class="security-section" aria-labelledby="backup-title">
      <h2 id="backup-title">{t("backup.title")}</h2>
      <p>
        {meta.exists
          ? `${t("backup.cloud")}: ${meta.updatedAt ? new Date(meta.updatedAt).toLocaleString() : "—"}`
          : t("backup.none")}
      </p>
      <p class="security-hint">{t("backup.help")}</p>
      <div class="lock-field">
        <label for="backup-password" class="lock-label">
          {t("backup.password")}
        </label>
        <input
          id="backup-password"
          type="password"
          autocomplete="new-password"
          value={password}
          onInput={(event) => setPassword(event.currentTarget.value)}
        />
      </div>
      <div class="lock-field">
        <label for="backup-confirm" class="lock-label">
          {t("backup.confirm")}
        </label>
        <input
          id="backup-confirm"
          type="password"
          autocomplete="new-password"
          value={confirm}
          onInput={(event) => setConfirm(event.currentTarget.value)}
        />
      </div>
      <div class="security-actions">
        <button type="button" class="button" disabled={busy} onClick={() => create(true)}>
          {t("backup.upload")}
        </button>
        <button type="button" class="button" disabled={busy} onClick={() => create(false)}>
          {t("backup.download")}
        </button>
        <button type="button" class="button" disabled={busy || !meta.exists} onClick={fromCloud}>
          {t("backup.restoreCloud")}
        </button>
        <button type="button" class="button" disabled={busy} onClick={() => fileRef.current?.click()}>
          {t("backup.restoreFile")}
        </button>
        {meta.exists && (
          <button type="button" class="button" disabled={busy} onClick={remove}>
            {t("backup.delete")}
          </button>
        )}
      </div>
      <input
        ref={fileRef}
        type="file"
        accept={BACKUP_FILE_TYPES}
        hidden
        tabIndex={-1}
        aria-hidden="true"
        onChange={fromFile}
      />
      {pending !== undefined && (
        <form class="security-unlock" onSubmit={restore}>
          <div class="lock-field">
            <label for="backup-unlock" class="lock-label">
              {t("backup.unlock")}
            </label>
            <input
              id="backup-unlock"
              type="password"
              autocomplete="current-password"
              value={unlockPassword}
              onInput={(event) => setUnlockPassword(event.currentTarget.value)}
            />
          </div>
          <div class="security-actions">
            <button type="submit" class="button" disabled={busy || !unlockPassword}>
              {t("backup.restoreNow")}
            </button>
            <button type="button" class="button" disabled={busy} onClick={() => setPending(undefined)}>
              {t("backup.cancel")}
            </button>
          </div>
        </form>
      )}
      <p class="security-note" role="status">
        {note}
      </p>
    </section>
  );
}
