// Changes one ONVIF device's network settings with the third-party `onvif` package, as another
// program would: read the interface, set gateway and address, reboot when the device asks for it.
// Prints one JSON document with each step's outcome.
//   node onvif_client_change.js --host IP --port N --user NAME --password TEXT
//        --address IP --prefix N [--gateway IP]
'use strict';
const { Cam } = require('onvif');

const args = process.argv.slice(2);
function option(name, fallback) {
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : fallback;
}

process.on('uncaughtException', (e) => {
  console.log(JSON.stringify({ fatal: String(e && e.stack || e) }));
  process.exit(3);
});

function call(cam, method, ...params) {
  return new Promise((resolve) => {
    cam[method](...params, (err, data) => resolve(err ? { error: String(err.message || err) } : { data }));
  });
}

async function main() {
  const cam = new Cam({
    hostname: option('--host'), port: Number(option('--port', '80')), path: '/onvif/device_service',
    username: option('--user'), password: option('--password'), autoconnect: false, timeout: 5000,
  });
  const result = { steps: {} };
  const step = (name, r) => {
    result.steps[name] = r.error ? { ok: false, error: r.error } : { ok: true };
    return !r.error;
  };
  if (!step('connect', await call(cam, 'connect'))) return result;
  const interfaces = await call(cam, 'getNetworkInterfaces');
  if (!step('getNetworkInterfaces', interfaces)) return result;
  const token = interfaces.data[0].$.token;
  const gateway = option('--gateway');
  if (gateway && !step('setNetworkDefaultGateway', await call(cam, 'setNetworkDefaultGateway', { IPv4Address: gateway }))) {
    return result;
  }
  const set = await call(cam, 'setNetworkInterfaces', {
    interfaceToken: token,
    networkInterface: {
      enabled: true,
      IPv4: { enabled: true, DHCP: false, manual: { address: option('--address'), prefixLength: Number(option('--prefix')) } },
    },
  });
  if (!step('setNetworkInterfaces', set)) return result;
  result.rebootNeeded = set.data.rebootNeeded;
  if (result.rebootNeeded) step('systemReboot', await call(cam, 'systemReboot'));
  return result;
}

main().then((result) => {
  console.log(JSON.stringify(result));
  process.exit(0);
});
