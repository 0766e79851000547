// Times what an agent waits for in a new session, with the official MCP TypeScript SDK client
// driving both servers in the same run, alternately:
//   - a fresh "ParlivoMCP serve": spawn, initialize, query_transcripts for the newest 100 records;
//   - a fresh generic filesystem MCP server (@modelcontextprotocol/server-filesystem, from
//     package-lock.json) allowed the transcript root: spawn, initialize, list the root, then for
//     every application list its folder and read its newest day file.
// Prints one JSON line: the medians in milliseconds and their ratio.
//
//   node compare.mjs <ParlivoMCP> <dataHome> <cacheHome> <clientId> <token> [rounds]
import { createRequire } from "node:module";
import { join } from "node:path";
import { performance } from "node:perf_hooks";

let Client;
let StdioClientTransport;
try {
  ({ Client } = await import("@modelcontextprotocol/sdk/client/index.js"));
  ({ StdioClientTransport } = await import("@modelcontextprotocol/sdk/client/stdio.js"));
} catch (error) {
  console.error(`compare: the node packages are not installed (npm ci here): ${error.message}`);
  process.exit(77);
}

const [parlivo, dataHome, cacheHome, clientId, token, roundsText] = process.argv.slice(2);
if (!token) {
  console.error("usage: node compare.mjs <ParlivoMCP> <dataHome> <cacheHome> <clientId> <token> [rounds]");
  process.exit(2);
}
const rounds = Number(roundsText ?? 15);
const transcriptRoot = join(dataHome, "Farvox", "Transcripts", "v1");
const filesystemServer = createRequire(import.meta.url).resolve(
  "@modelcontextprotocol/server-filesystem/dist/index.js",
);

async function connect(command, args, env) {
  const transport = new StdioClientTransport({ command, args, env, stderr: "ignore" });
  const client = new Client({ name: "parlivo-compare", version: "1.0.0" });
  await client.connect(transport);
  return client;
}

async function parlivoNewest100() {
  const start = performance.now();
  const client = await connect(parlivo, ["serve"], {
    HOME: dataHome,
    XDG_DATA_HOME: dataHome,
    XDG_CACHE_HOME: cacheHome,
    PARLIVO_MCP_CLIENT_ID: clientId,
    PARLIVO_MCP_ACCESS_TOKEN: token,
  });
  const page = await client.callTool({ name: "query_transcripts", arguments: { limit: 100 } });
  const elapsed = performance.now() - start;
  if (page.isError || page.structuredContent.records.length !== 100) {
    throw new Error(`ParlivoMCP answered ${JSON.stringify(page).slice(0, 300)}`);
  }
  await client.close();
  return elapsed;
}

function text(result) {
  if (result.isError) {
    throw new Error(`filesystem server answered ${JSON.stringify(result).slice(0, 300)}`);
  }
  return result.content.map((c) => c.text).join("");
}

function entries(listing, kind) {
  return text(listing)
    .split("\n")
    .filter((line) => line.startsWith(`[${kind}] `))
    .map((line) => line.slice(kind.length + 3));
}

async function filesystemNewestDays() {
  const start = performance.now();
  const client = await connect(process.execPath, [filesystemServer, transcriptRoot], {
    HOME: dataHome,
    PATH: process.env.PATH,
  });
  const apps = entries(
    await client.callTool({ name: "list_directory", arguments: { path: transcriptRoot } }),
    "DIR",
  );
  let bytes = 0;
  await Promise.all(
    apps.map(async (app) => {
      const folder = join(transcriptRoot, app);
      const days = entries(
        await client.callTool({ name: "list_directory", arguments: { path: folder } }),
        "FILE",
      ).sort();
      const newest = await client.callTool({
        name: "read_text_file",
        arguments: { path: join(folder, days[days.length - 1]) },
      });
      bytes += text(newest).length;
    }),
  );
  const elapsed = performance.now() - start;
  if (apps.length === 0 || bytes === 0) {
    throw new Error("the filesystem server read nothing");
  }
  await client.close();
  return elapsed;
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

const parlivoTimes = [];
const filesystemTimes = [];
// One untimed round of each warms the page cache and the summary cache alike.
await parlivoNewest100();
await filesystemNewestDays();
for (let round = 0; round < rounds; ++round) {
  parlivoTimes.push(await parlivoNewest100());
  filesystemTimes.push(await filesystemNewestDays());
}
const parlivoMs = median(parlivoTimes);
const filesystemMs = median(filesystemTimes);
console.log(
  JSON.stringify({ parlivoMs, filesystemMs, ratio: filesystemMs / parlivoMs, rounds }),
);
