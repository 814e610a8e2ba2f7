import { useState } from "preact/hooks";

/** The user name and password, kept while the user switches between logging in and registering. */
export function useCredentialFields() {
  const [username, setUsername] = useState("");
  const [password, setPassword] = useState("");
  return { username, setUsername, password, setPassword };
}

export type CredentialFields = ReturnType<typeof useCredentialFields>;
