// The page's folder served on a port of the loopback, as any static server would serve it;
// every request it answers is logged in `served`.
import fs from "node:fs";
import http from "node:http";
import path from "node:path";

const kTypes = {".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css",
                ".wasm": "application/wasm", ".png": "image/png"};

export async function serve(folder) {
  const served = [];
  const server = http.createServer((request, response) => {
    served.push(request.url);
    const name = decodeURIComponent(new URL(request.url, "http://x").pathname).replace(/^\/+/, "");
    const file = path.resolve(folder, name || "index.html");
    if (!file.startsWith(path.resolve(folder) + path.sep) || !fs.existsSync(file)) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, {"Content-Type": kTypes[path.extname(file)] || "application/octet-stream"});
    fs.createReadStream(file).pipe(response);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    served,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
