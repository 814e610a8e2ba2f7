/** A published device key as the log records it. */
export interface DeviceKeyEntry {
  user_id: string;
  device_id: string;
  identity: string;
  signing: string;
}

const TAG = Buffer.from("zelk-kt-leaf-v1", "ascii");

/** The tag, then every field as UTF-8 after its length as two big-endian bytes. */
export function encodeLeaf(entry: DeviceKeyEntry): Buffer {
  const parts: Buffer[] = [TAG];
  for (const field of [entry.user_id, entry.device_id, entry.identity, entry.signing]) {
    const bytes = Buffer.from(field, "utf8");
    if (bytes.length > 0xffff) throw new Error("log entry field too long");
    const length = Buffer.alloc(2);
    length.writeUInt16BE(bytes.length);
    parts.push(length, bytes);
  }
  return Buffer.concat(parts);
}
