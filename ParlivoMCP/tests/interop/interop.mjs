// Drives the built ParlivoMCP server with the official MCP TypeScript SDK client over stdio:
// lists the tools, calls both tools, pages through a generated archive with the cursor until it
// ends, and sees a revoked client refused.
//
//   node interop.mjs <path of ParlivoMCP> <path of parlivo_mcp_test_authorize>
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

// The SDK comes from package-lock.json through `npm ci` (scripts/test runs it). Without it the
// test reports itself skipped rather than failed.
let Client;
let StdioClientTransport;
try {
  ({ Client } = await import("@modelcontextprotocol/sdk/client/index.js"));
  ({ StdioClientTransport } = await import("@modelcontextprotocol/sdk/client/stdio.js"));
} catch (error) {
  console.error(`interop: the MCP SDK is not installed (run npm ci in ${import.meta.dirname ?? "tests/interop"}): ${error.message}`);
  process.exit(77);
}

const [serverPath, authorizePath] = process.argv.slice(2);
if (!serverPath || !authorizePath) {
  console.error("usage: node interop.mjs <ParlivoMCP> <parlivo_mcp_test_authorize>");
  process.exit(2);
}

const REFERENCE_DATE_MS = Date.UTC(2001, 0, 1);
const dataHome = mkdtempSync(join(tmpdir(), "parlivo-interop-"));
const transcriptRoot = join(dataHome, "Farvox", "Transcripts", "v1");
const accessRoot = join(dataHome, "Farvox", "MCP", "v1");

function uuid(n) {
  return `00000000-0000-4000-8000-${n.toString(16).toUpperCase().padStart(12, "0")}`;
}

// Two applications; 250 records for one of them, several sharing an end time across the pages.
function writeArchive() {
  let serial = 0;
  const apps = [
    { key: "org.example.Notes-1a2b", bundle: "org.example.Notes", name: "Notes", days: 5, perDay: 50 },
    { key: "org.example.Mail-3c4d", bundle: "org.example.Mail", name: "Mail", days: 2, perDay: 3 },
  ];
  for (const app of apps) {
    mkdirSync(join(transcriptRoot, app.key), { recursive: true, mode: 0o700 });
    for (let day = 0; day < app.days; day++) {
      const localDateKey = `2025-06-${String(day + 1).padStart(2, "0")}`;
      const dayStart = (Date.UTC(2025, 5, day + 1) - REFERENCE_DATE_MS) / 1000;
      const records = [];
      for (let i = 0; i < app.perDay; i++) {
        serial += 1;
        // Pairs of records share one end time.
        const endedAt = dayStart + 3600 + Math.floor(i / 2) * 60 + 0.25;
        records.push({
          schemaVersion: 1,
          id: uuid(serial),
          sessionID: uuid(100000 + serial),
          startedAt: endedAt - 5,
          endedAt,
          localDateKey,
          timeZoneIdentifier: "UTC",
          applicationKey: app.key,
          applicationName: app.name,
          bundleIdentifier: app.bundle,
          source: "bluetooth_remote",
          originalTranscript: `${app.name} dictation ${serial} with a/slash`,
          captureMethodVersion: 1,
        });
      }
      const file = {
        formatVersion: 1,
        applicationKey: app.key,
        applicationName: app.name,
        bundleIdentifier: app.bundle,
        localDateKey,
        records,
      };
      writeFileSync(join(transcriptRoot, app.key, `${localDateKey}.json`), JSON.stringify(file, null, 2), {
        mode: 0o600,
      });
    }
  }
}

function authorize(...args) {
  return execFileSync(authorizePath, [accessRoot, ...args], { encoding: "utf8" });
}

async function connect(credentials) {
  const transport = new StdioClientTransport({
    command: serverPath,
    args: ["serve"],
    env: {
      PATH: process.env.PATH ?? "/usr/bin:/bin",
      HOME: dataHome,
      XDG_DATA_HOME: dataHome,
      PARLIVO_MCP_CLIENT_ID: credentials.clientId,
      PARLIVO_MCP_ACCESS_TOKEN: credentials.token,
    },
    stderr: "pipe",
  });
  const client = new Client({ name: "parlivo-interop", version: "1.0.0" });
  await client.connect(transport);
  return client;
}

function errorOf(result) {
  assert.equal(result.isError, true);
  assert.equal(result.structuredContent, undefined);
  return JSON.parse(result.content[0].text);
}

try {
  writeArchive();
  const credentials = JSON.parse(authorize("create", "Interop"));
  const client = await connect(credentials);

  assert.deepEqual(client.getServerVersion(), { name: "parlivo-far-vox-history", version: "1.0.0" });

  const { tools } = await client.listTools();
  assert.deepEqual(
    tools.map((tool) => tool.name),
    ["list_transcript_apps", "query_transcripts"],
  );
  assert.equal(tools[1].annotations.readOnlyHint, true);

  const apps = await client.callTool({ name: "list_transcript_apps", arguments: {} });
  assert.equal(apps.isError, undefined);
  assert.deepEqual(
    apps.structuredContent.applications.map((a) => [a.bundleIdentifier, a.recordCount]),
    [
      ["org.example.Notes", 250],
      ["org.example.Mail", 6],
    ],
  );
  assert.deepEqual(JSON.parse(apps.content[0].text), apps.structuredContent);

  // Page through the 250 Notes records, 100 at a time, oldest first.
  const seen = new Set();
  const pageSizes = [];
  let cursor;
  for (;;) {
    const args = { bundleIdentifiers: ["org.example.Notes"], order: "ascending", limit: 100 };
    if (cursor) args.cursor = cursor;
    const page = await client.callTool({ name: "query_transcripts", arguments: args });
    assert.equal(page.isError, undefined);
    const content = page.structuredContent;
    assert.deepEqual(JSON.parse(page.content[0].text), content);
    pageSizes.push(content.records.length);
    for (const record of content.records) {
      assert.ok(!seen.has(record.id), `record ${record.id} repeated`);
      seen.add(record.id);
      assert.match(record.endedAt, /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.250Z$/);
    }
    assert.equal(content.hasMore, content.nextCursor !== null);
    if (!content.hasMore) break;
    cursor = content.nextCursor;
  }
  assert.deepEqual(pageSizes, [100, 100, 50]);
  assert.equal(seen.size, 250);

  const refusedArguments = await client.callTool({ name: "query_transcripts", arguments: { limit: 501 } });
  assert.deepEqual(errorOf(refusedArguments), {
    code: "request_failed",
    message: "The local history request failed.",
  });

  // Revoked while the server runs: the next call is refused, the server keeps serving.
  authorize("revoke", credentials.clientId);
  const refused = await client.callTool({ name: "list_transcript_apps", arguments: {} });
  assert.deepEqual(errorOf(refused), {
    code: "authorization_unavailable",
    message: "Authorization is unavailable.",
  });
  await client.ping();
  await client.close();

  // A revoked client cannot start a server at all.
  await assert.rejects(connect(credentials));

  console.log("interop: ok");
} finally {
  rmSync(dataHome, { recursive: true, force: true });
}
