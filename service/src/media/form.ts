// Multipart form bodies, parsed by busboy as they stream in: file bytes flow to their sink chunk by chunk.
import { once } from "node:events";
import { Readable } from "node:stream";
import { pipeline } from "node:stream/promises";
import busboy from "busboy";
import { HttpError } from "../http";
import { checkedText, utf8Text } from "../requestBody";
import { TOO_LARGE_TEXT } from "./records";

export interface FormFile {
  /** The form field's name. */
  field: string;
  filename: string;
  mime: string;
  body: Readable;
}

const MAX_FIELD_BYTES = 4096;
const MAX_FIELDS = 16;

const badForm = () => new HttpError(400, "Geçersiz form verisi", "bad_form");

/**
 * Busboy reads parameters and fields as Latin-1, so each text arrives as its raw bytes and is decoded
 * strictly here; a parameter sent in RFC 5987 form is already decoded (it holds characters past U+00FF).
 */
function formText(text: string): string {
  return /[\u0100-\uffff]/.test(text) ? checkedText(text) : utf8Text(Buffer.from(text, "latin1"));
}

/**
 * Reads a multipart form: text fields are returned, the one file goes to `saveFile`, which must consume
 * its body. More than `maxFileBytes` in the file fails with 413; anything that is not a whole form with
 * at most one file, with 400.
 */
export async function readForm(
  source: AsyncIterable<Buffer>,
  contentType: string | undefined,
  maxFileBytes: number,
  saveFile: (file: FormFile) => Promise<void>,
): Promise<Record<string, string>> {
  let parser: busboy.Busboy;
  try {
    parser = busboy({
      headers: { "content-type": contentType },
      defCharset: "latin1",
      defParamCharset: "latin1",
      // Busboy reports a limit once a part reaches it, so one byte more tells "over" from "exactly at".
      limits: {
        fileSize: maxFileBytes + 1,
        fieldSize: MAX_FIELD_BYTES + 1,
        fields: MAX_FIELDS,
        headerPairs: 16,
      },
    });
  } catch {
    throw new HttpError(400, "Form verisi bekleniyor", "bad_form");
  }
  // Failures are read from the pipeline below; a parser torn down early may still report one afterwards.
  parser.on("error", () => undefined);
  const fields: Record<string, string> = {};
  const saving: Promise<void>[] = [];
  const fileBodies: Readable[] = [];
  let failure: unknown;
  const fail = (error: unknown) => {
    failure ??= error;
    parser.destroy();
    for (const body of fileBodies) body.destroy();
  };
  parser.on("field", (name, value, info) => {
    if (info.valueTruncated || info.nameTruncated) return fail(badForm());
    try {
      fields[formText(name)] = formText(value);
    } catch (error) {
      fail(error);
    }
  });
  parser.on("file", (name, body, info) => {
    if (saving.length > 0) {
      body.resume();
      return fail(new HttpError(400, "Birden fazla dosya gönderildi", "bad_form"));
    }
    fileBodies.push(body);
    // A body cut off before its reader attached reports that through `saveFile` or the parser.
    body.on("error", () => undefined);
    body.once("limit", () => fail(new HttpError(413, TOO_LARGE_TEXT, "too_large")));
    const file = () => ({
      field: formText(name),
      filename: formText(info.filename ?? ""),
      mime: info.mimeType,
      body,
    });
    saving.push(
      Promise.resolve()
        .then(() => saveFile(file()))
        .catch((error: unknown) => {
          body.resume();
          fail(error);
        }),
    );
  });
  for (const limit of ["fieldsLimit", "partsLimit"] as const) parser.on(limit, () => fail(badForm()));
  try {
    await pipeline(Readable.from(source), parser);
    if (!parser.writableFinished) await once(parser, "close");
  } catch (error) {
    failure ??= error instanceof HttpError ? error : badForm();
  }
  await Promise.all(saving);
  if (failure) throw failure;
  return fields;
}
