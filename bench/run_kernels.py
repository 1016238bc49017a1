#!/usr/bin/env python3
"""Runs the kernel benchmarks with repetitions in random order and prints each kernel's median
throughput as a ratio to memcpy's from the same run."""
import argparse
import json
import os
import subprocess
import sys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kernels", default="build/default/bench/datrepack_kernels")
    parser.add_argument("--quick", action="store_true", help="a tiny run, for the tests")
    args = parser.parse_args()
    command = [args.kernels, "--benchmark_format=json"]
    env = dict(os.environ)
    if args.quick:
        # 256 KiB buffers: even the bit-at-a-time encoder is done in a fraction of a second.
        env["DATREPACK_BENCH_BYTES"] = str(256 << 10)
        command += ["--benchmark_min_time=0.01", "--benchmark_repetitions=1"]
    else:
        command += ["--benchmark_repetitions=9", "--benchmark_enable_random_interleaving=true",
                    "--benchmark_report_aggregates_only=true"]
    result = json.loads(subprocess.run(command, check=True, capture_output=True, text=True,
                                       env=env).stdout)
    rates = {}
    sizes = {}
    inputs = {}
    for b in result["benchmarks"]:
        if b.get("error_occurred"):
            print(f"{b['name']}: {b.get('error_message')}", file=sys.stderr)
            return 1
        if args.quick or b.get("aggregate_name") == "median":
            name = b["run_name"].split("/")[0]
            rates[name] = b["bytes_per_second"]
            if "percent_of_input" in b:
                sizes[name] = b["percent_of_input"]
                inputs[name] = int(b["input_bytes"])
    base = rates["BM_Memcpy"]
    print(f"{'kernel':28} {'MB/s':>10} {'x memcpy':>9} {'% of input':>11} {'input bytes':>12}")
    for name, rate in rates.items():
        size = f"{sizes[name]:11.2f} {inputs[name]:12}" if name in sizes else ""
        print(f"{name:28} {rate / 1e6:10.0f} {rate / base:9.3f} {size}")
    # How much larger fast's coding is than the optimum, per sample.
    samples = [name[len("BM_EncodeFast_"):] for name in sizes if name.startswith("BM_EncodeFast_")]
    for sample in samples:
        best = sizes.get("BM_EncodeBest_" + sample)
        if best:
            fast = sizes["BM_EncodeFast_" + sample]
            print(f"fast over best, {sample}: {100 * (fast / best - 1):+.2f} %")
    return 0


if __name__ == "__main__":
    sys.exit(main())
