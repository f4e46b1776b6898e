// The built-in demo network; a copy of sim/networks/demo.json (a test keeps them equal).
#include "sim/channel/network_file.h"

namespace kuvsim {

const std::string& DemoNetworkJson()
{
    static const std::string json = R"json({
  "name": "Quintar demo network",
  "crcErrorRate": 0.002,
  "shortFrameRate": 0.001,
  "trafficScale": 1.0,
  "analyzer": {
    "name": "analyzer",
    "neuronId": "01 4B 55 56 00 01",
    "programId": "9F:FF:FF:00:00:00:04:7B",
    "state": "configured",
    "domains": [ { "id": "2A", "subnet": 1, "node": 123 } ]
  },
  "nodes": [
    {
      "name": "RoomCtrl",
      "neuronId": "04 12 34 56 78 9A",
      "programId": "90:00:01:0A:04:00:04:01",
      "location": "ROOM12",
      "selfDoc": "&3.4@0,8060;Room controller",
      "amplitude": 1400,
      "domains": [ { "id": "2A", "subnet": 1, "node": 5, "key": "5A 3C 96 0F E1 77" } ],
      "addressTable": [
        { "type": "group", "group": 3, "size": 4, "member": 0, "retry": 2, "rptTimer": 3, "rcvTimer": 5, "txTimer": 7 },
        { "type": "node", "subnet": 1, "node": 7, "retry": 3, "rptTimer": 3, "txTimer": 7 }
      ],
      "nvs": [
        { "name": "nviSwitch", "type": "SNVT_switch", "dir": "input", "selector": "0x0020", "address": 1, "authenticated": true,
          "value": "C8 01" },
        { "name": "nvoTemp", "type": "SNVT_temp_p", "dir": "output", "selector": "0x0010", "service": "unackd_rpt",
          "address": 0, "selfDoc": "@0|1.", "flags": 14, "value": "08 66", "period": 20000,
          "curve": { "base": 21.5, "scale": 0.01, "waves": [ [0.8, 1800], [0.3, 240] ] } },
        { "name": "nviSetpt", "type": "SNVT_temp_p", "dir": "input", "array": 2, "selfDoc": "Room setpoints",
          "selector": "0x0060", "value": "08 34" }
      ]
    },
    {
      "name": "WallSwitch",
      "neuronId": "04 12 34 56 78 A1",
      "programId": "90:00:01:01:01:00:04:02",
      "location": "ROOM12",
      "selfDoc": "&3.4@0,3200;Wall switch",
      "amplitude": 1200,
      "domains": [ { "id": "2A", "subnet": 1, "node": 7, "key": "5A 3C 96 0F E1 77" } ],
      "addressTable": [
        { "type": "node", "subnet": 1, "node": 5, "retry": 3, "rptTimer": 3, "txTimer": 7 }
      ],
      "nvs": [
        { "name": "nvoSwitch", "type": "SNVT_switch", "dir": "output", "selector": "0x0020", "service": "ackd",
          "authenticated": true, "address": 0, "selfDoc": "@0|1.", "value": "C8 01", "period": 30000, "values": [ "00 00", "C8 01" ] },
        { "name": "nvoSetpoint", "type": "SNVT_temp_p", "dir": "output", "selector": "0x0060", "service": "ackd",
          "address": 0, "selfDoc": "Room setpoint knob", "value": "08 34", "period": 20000,
          "curve": { "base": 21.0, "scale": 0.01, "steps": { "every": 120, "values": [0, 0.5, 1.0, 0.5] } } }
      ]
    },
    {
      "name": "Display1",
      "neuronId": "04 12 34 56 78 B2",
      "programId": "90:00:01:0C:01:00:04:03",
      "location": "HALL1",
      "selfDoc": "&3.4@0,0;Temperature display",
      "amplitude": 900,
      "domains": [ { "id": "2A", "subnet": 1, "node": 8 } ],
      "addressTable": [
        { "type": "group", "group": 3, "size": 4, "member": 1, "retry": 2, "rptTimer": 3, "rcvTimer": 5, "txTimer": 7 }
      ],
      "nvs": [
        { "name": "nviTemp", "type": "SNVT_temp_p", "dir": "input", "selector": "0x0010", "address": 0,
          "selfDoc": "@0|1.", "value": "08 66" },
        { "name": "nviUnits", "type": "SNVT_lev_disc", "dir": "input", "value": "00" }
      ]
    },
    {
      "name": "Display2",
      "neuronId": "04 12 34 56 78 B3",
      "programId": "90:00:01:0C:01:00:04:03",
      "location": "HALL2",
      "selfDoc": "&3.4@0,0;Temperature display",
      "amplitude": 700,
      "ackDelay": [1, 20],
      "responseDelay": [40, 300],
      "writeDelay": 30,
      "resetTime": 200,
      "domains": [ { "id": "2A", "subnet": 1, "node": 9 } ],
      "addressTable": [
        { "type": "group", "group": 3, "size": 4, "member": 2, "retry": 2, "rptTimer": 3, "rcvTimer": 5, "txTimer": 7 },
        { "type": "node", "subnet": 1, "node": 20, "retry": 2, "rptTimer": 3, "txTimer": 6 }
      ],
      "nvs": [
        { "name": "nviTemp", "type": "SNVT_temp_p", "dir": "input", "selector": "0x0010", "address": 0,
          "selfDoc": "@0|1.", "value": "08 66" },
        { "name": "nviPower", "type": "SNVT_power", "dir": "input", "selector": "0x0030", "address": 1,
          "value": "00 00", "period": 30000 }
      ]
    },
    {
      "name": "Pushbutton",
      "neuronId": "04 12 34 56 78 C4",
      "programId": "90:00:01:01:02:00:04:04",
      "location": "HALL2",
      "selfDoc": "Pushbutton panel",
      "amplitude": 1100,
      "domains": [ { "id": "2A", "subnet": 1, "node": 9 } ],
      "addressTable": [
        { "type": "node", "subnet": 1, "node": 5, "retry": 3, "rptTimer": 3, "txTimer": 7 }
      ],
      "nvs": [
        { "name": "nvoButton", "type": "SNVT_switch", "dir": "output", "selector": "0x0020", "service": "ackd",
          "address": 0, "value": "00 00", "period": 45000, "values": [ "C8 01", "00 00" ] }
      ]
    },
    {
      "name": "AHU",
      "neuronId": "05 00 11 22 33 01",
      "programId": "90:00:01:30:01:00:04:05",
      "model": 32,
      "firmware": 18,
      "location": "ROOF",
      "selfDoc": "&3.4@0,8500;Air handling unit",
      "siVersion": 1,
      "amplitude": 1800,
      "ackDelay": [20, 120],
      "domains": [
        { "id": "2A", "subnet": 2, "node": 1 },
        { "id": "42 4C 44", "subnet": 1, "node": 1, "key": "01 02 03 04 05 06" }
      ],
      "addressTable": [
        { "type": "group", "group": 5, "size": 4, "member": 0, "retry": 2, "rptTimer": 3, "rcvTimer": 5, "txTimer": 6 },
        { "type": "node", "subnet": 2, "node": 7, "retry": 3, "rptTimer": 3, "txTimer": 7 }
      ],
      "nvs": [
        { "name": "nvoSupplyTemp", "type": "SNVT_temp_p", "dir": "output", "selector": "0x0040", "service": "ackd",
          "address": 0, "selfDoc": "@0|3.", "value": "07 08", "period": 15000,
          "curve": { "base": 18.0, "scale": 0.01, "waves": [ [0.6, 900] ] } },
        { "name": "nvoFanSpeed", "type": "SNVT_lev_percent", "dir": "output", "selector": "0x0050", "service": "ackd",
          "address": 1, "selfDoc": "Supply fan speed", "value": "27 10", "period": 25000,
          "values": [ "27 10", "2E E0" ] },
        { "name": "nviDamper1", "type": "SNVT_lev_percent", "dir": "input", "selector": "0x0041", "value": "00 00" },
        { "name": "nviDamper2", "type": "SNVT_lev_percent", "dir": "input", "selector": "0x0042", "value": "00 00" },
        { "name": "nvoAlarm", "type": "SNVT_switch", "dir": "output", "selfDoc": "Filter alarm", "value": "00 00" }
      ]
    },
    {
      "name": "VAV1",
      "neuronId": "05 00 11 22 33 11",
      "programId": "90:00:01:30:02:00:04:06",
      "location": "OFF101",
      "selfDoc": "&3.4@0,8502;VAV box",
      "amplitude": 600,
      "domains": [ { "id": "2A", "subnet": 2, "node": 2 } ],
      "addressTable": [
        { "type": "group", "group": 5, "size": 4, "member": 1, "retry": 2, "rptTimer": 3, "rcvTimer": 5, "txTimer": 6 },
        { "type": "node", "subnet": 2, "node": 1, "retry": 3, "rptTimer": 3, "txTimer": 7 }
      ],
      "nvs": [
        { "name": "nviSupplyTemp", "type": "SNVT_temp_p", "dir": "input", "selector": "0x0040", "address": 0,
          "selfDoc": "@0|1.", "value": "07 08" },
        { "name": "nvoDamper", "type": "SNVT_lev_percent", "dir": "output", "selector": "0x0041", "service": "ackd",
          "address": 1, "selfDoc": "@0|2.", "value": "13 88", "period": 20000,
          "curve": { "base": 50, "scale": 0.005, "waves": [ [30, 1200] ] } }
      ]
    },
    {
      "name": "VAV2",
      "neuronId": "05 00 11 22 33 12",
      "programId": "90:00:01:30:02:00:04:06",
      "location": "OFF102",
      "selfDoc": "&3.4@0,8502;VAV box",
      "amplitude": 350,
      "peak": 420,
      "rxErrorRate": 0.03,
      "domains": [ { "id": "2A", "subnet": 2, "node": 3 } ],
      "addressTable": [
        { "type": "group", "group": 5, "size": 4, "member": 2, "retry": 2, "rptTimer": 3, "rcvTimer": 5, "txTimer": 6 },
        { "type": "node", "subnet": 2, "node": 1, "retry": 3, "rptTimer": 3, "txTimer": 7 }
      ],
      "nvs": [
        { "name": "nviSupplyTemp", "type": "SNVT_temp_p", "dir": "input", "selector": "0x0040", "address": 0,
          "selfDoc": "@0|1.", "value": "07 08" },
        { "name": "nvoDamper", "type": "SNVT_lev_percent", "dir": "output", "selector": "0x0042", "service": "ackd",
          "address": 1, "selfDoc": "@0|2.", "value": "0F A0", "period": 20000,
          "curve": { "base": 40, "scale": 0.005, "waves": [ [25, 1200, 300] ] } }
      ]
    },
    {
      "name": "Meter",
      "neuronId": "06 00 00 AB CD 01",
      "programId": "EMETER",
      "model": 128,
      "firmware": 16,
      "hostBased": true,
      "location": "CELLAR",
      "selfDoc": "Energy meter",
      "amplitude": 1000,
      "buffers": "22 22 22 33 33",
      "responseDelay": [3, 12],
      "pollDelay": [150, 220],
      "domains": [ { "id": "2A", "subnet": 1, "node": 20 } ],
      "aliasCount": 4,
      "aliases": [ { "nv": 1, "selector": "0x0035", "address": 1, "service": "unackd_rpt" } ],
      "addressTable": [
        { "type": "broadcast", "subnet": 0, "retry": 0, "rptTimer": 2, "txTimer": 5 },
        { "type": "broadcast", "subnet": 0, "retry": 1, "rptTimer": 2, "txTimer": 5 }
      ],
      "nvs": [
        { "name": "nvoPower", "type": "SNVT_power", "dir": "output", "selector": "0x0030", "service": "unackd",
          "address": 0, "selfDoc": "Active power", "value": "04 B0", "period": 10000,
          "curve": { "base": 1500, "scale": 0.1, "waves": [ [400, 3600], [100, 300] ] } },
        { "name": "nvoEnergy", "type": "SNVT_elec_kwh", "dir": "output", "selector": "0x0031", "service": "unackd_rpt",
          "address": 1, "selfDoc": "Energy counter", "value": "30 39", "period": 60000,
          "curve": { "base": 12000, "rate": 0.0166667 } },
        { "name": "nvoStatus", "type": "SNVT_str_asc", "dir": "output", "selector": "0x0032", "service": "unackd",
          "address": 0, "value": "4F 4B 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00" }
      ]
    },
    {
      "name": "OccSensor",
      "neuronId": "07 00 00 00 10 01",
      "programId": "9F:FF:FF:06:00:0A:04:11",
      "state": "unconfigured",
      "selfDoc": "&3.4@0,1060;Occupancy sensor",
      "amplitude": 1300,
      "domains": [ { "id": "2A", "subnet": 3, "node": 44, "inUse": false } ],
      "nvs": [
        { "name": "nvoOccupancy", "type": "SNVT_occupancy", "dir": "output", "selfDoc": "@0|1.", "value": "01" }
      ]
    },
    {
      "name": "Spare",
      "neuronId": "07 00 00 00 20 02",
      "programId": "9F:FF:FF:00:00:00:04:00",
      "state": "applicationless",
      "selfId": false,
      "amplitude": 1000
    },
    {
      "name": "VAV3",
      "neuronId": "05 00 11 22 33 13",
      "programId": "90:00:01:30:02:00:04:06",
      "location": "OFF103",
      "selfDoc": "&3.4@0,8502;VAV box",
      "muted": true,
      "domains": [ { "id": "2A", "subnet": 2, "node": 4 } ],
      "addressTable": [
        { "type": "group", "group": 5, "size": 4, "member": 3, "retry": 2, "rptTimer": 3, "rcvTimer": 5, "txTimer": 6 },
        { "type": "node", "subnet": 2, "node": 1, "retry": 3, "rptTimer": 3, "txTimer": 7 }
      ],
      "nvs": [
        { "name": "nviSupplyTemp", "type": "SNVT_temp_p", "dir": "input", "selector": "0x0040", "address": 0,
          "selfDoc": "@0|1.", "value": "07 08" },
        { "name": "nvoDamper", "type": "SNVT_lev_percent", "dir": "output", "selector": "0x0043", "service": "ackd",
          "address": 1, "selfDoc": "@0|2.", "value": "00 00" }
      ]
    },
    {
      "name": "Router",
      "neuronId": "05 00 11 22 33 FE",
      "programId": "90:00:01:7E:01:00:04:07",
      "location": "RISER",
      "selfId": false,
      "amplitude": 1500,
      "domains": [ { "id": "2A", "subnet": 1, "node": 100 } ],
      "router": { "mode": "configured", "delay": 3, "farSubnets": [4], "farGroups": [3] }
    },
    {
      "name": "Display3",
      "channel": 1,
      "neuronId": "04 12 34 56 78 B5",
      "programId": "90:00:01:0C:01:00:04:03",
      "location": "HALL3",
      "selfDoc": "&3.4@0,0;Temperature display",
      "domains": [ { "id": "2A", "subnet": 4, "node": 1 } ],
      "addressTable": [
        { "type": "group", "group": 3, "size": 4, "member": 3, "retry": 2, "rptTimer": 3, "rcvTimer": 5, "txTimer": 7 }
      ],
      "nvs": [
        { "name": "nviTemp", "type": "SNVT_temp_p", "dir": "input", "selector": "0x0010", "address": 0,
          "selfDoc": "@0|1.", "value": "08 66" }
      ]
    },
    {
      "name": "ZoneSensor",
      "channel": 1,
      "neuronId": "04 12 34 56 78 D6",
      "programId": "90:00:01:0A:05:00:04:08",
      "location": "ROOM14",
      "selfDoc": "&3.4@0,1040;Zone setpoint sensor",
      "domains": [ { "id": "2A", "subnet": 4, "node": 2 } ],
      "addressTable": [
        { "type": "node", "subnet": 1, "node": 5, "retry": 3, "rptTimer": 3, "txTimer": 7 }
      ],
      "nvs": [
        { "name": "nvoSetpoint", "type": "SNVT_temp_p", "dir": "output", "selector": "0x0061", "service": "ackd",
          "address": 0, "selfDoc": "Zone setpoint", "value": "08 98", "period": 20000,
          "curve": { "base": 22.0, "scale": 0.01, "steps": { "every": 180, "values": [0, -0.5, 0.5] } } }
      ]
    }
  ]
}
)json";
    return json;
}

}  // namespace kuvsim
