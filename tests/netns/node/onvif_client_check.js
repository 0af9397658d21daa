// Discovers ONVIF devices with the third-party `onvif` package and reads each one's device
// service, printing one JSON document: what a client nobody here wrote makes of our devices.
//   node onvif_client_check.js [--timeout MS] [--user NAME] [--password TEXT]
'use strict';
const { Discovery, Cam } = require('onvif');

const args = process.argv.slice(2);
function option(name, fallback) {
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : fallback;
}
const timeout = Number(option('--timeout', '3000'));
const username = option('--user', undefined);
const password = option('--password', undefined);

// A device that answers badly must show up as a failed step, never end the run.
process.on('uncaughtException', (e) => {
  console.log(JSON.stringify({ fatal: String(e && e.stack || e) }));
  process.exit(3);
});

function call(cam, method, ...params) {
  return new Promise((resolve) => {
    cam[method](...params, (err, data) => resolve(err ? { error: String(err.message || err) } : { data }));
  });
}

function nameFromScopes(scopes) {
  const prefix = 'onvif://www.onvif.org/name/';
  for (const s of String(scopes || '').split(/\s+/)) {
    if (s.toLowerCase().startsWith(prefix)) return decodeURIComponent(s.slice(prefix.length));
  }
  return '';
}

async function readDevice(match) {
  const xaddrs = String(match.XAddrs || '').split(/\s+/).filter(Boolean);
  const url = new URL(xaddrs[0]);
  const result = {
    urn: match.endpointReference && match.endpointReference.address,
    xaddr: xaddrs[0],
    name: nameFromScopes(match.scopes),
    steps: {},
  };
  const cam = new Cam({
    hostname: url.hostname, port: Number(url.port || 80), path: url.pathname,
    username, password, autoconnect: false, timeout: 5000,
  });
  const steps = [
    ['connect'], ['getDeviceInformation'], ['getNetworkInterfaces'], ['getNetworkDefaultGateway'],
    ['getDNS'], ['getNetworkProtocols'], ['getCapabilities'], ['getServices', true],
  ];
  for (const [method, ...params] of steps) {
    const r = await call(cam, method, ...params);
    result.steps[method] = r.error ? { ok: false, error: r.error } : { ok: true };
    if (r.error) continue;
    if (method === 'getDeviceInformation') result.info = r.data;
    if (method === 'getNetworkInterfaces') {
      const i = r.data[0];
      const cfg = i.IPv4.config;
      const entry = cfg.DHCP ? cfg.fromDHCP : cfg.manual;
      result.iface = { address: entry.address, prefixLength: entry.prefixLength, dhcp: cfg.DHCP, mac: i.info.hwAddress };
    }
    if (method === 'getNetworkDefaultGateway') result.gateway = r.data.IPv4Address;
    if (method === 'getDNS') result.dns = (r.data.DNSManual || []).map((d) => d.IPv4Address);
    if (method === 'getNetworkProtocols') {
      const list = Array.isArray(r.data.networkProtocols) ? r.data.networkProtocols : [r.data.networkProtocols];
      result.protocols = list.map((p) => ({ name: p.name, port: p.port }));
    }
    if (method === 'getCapabilities') result.deviceXAddr = r.data.device && r.data.device.XAddr;
  }
  return result;
}

Discovery.on('error', () => {});  // stray datagrams are not our concern here
Discovery.probe({ timeout, resolve: false }, async (err, matches) => {
  const found = (matches || []).map((m) => m.probeMatches.probeMatch);
  const devices = [];
  for (const m of found) devices.push(await readDevice(m));
  devices.sort((a, b) => String(a.xaddr).localeCompare(String(b.xaddr)));
  console.log(JSON.stringify({ count: devices.length, devices }));
  process.exit(0);
});
