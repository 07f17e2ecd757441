# Fetches Parakeet TDT 0.6B v3's published files in the library layout
# (scripts/real-parakeet-weights) for the tests that judge Parakeet's
# recognition, and exports BREVIO_REAL_PARAKEET.
# Without them the run goes on: those tests fail, each saying why.
if brevio_parakeet_hub=$("$root/scripts/real-parakeet-weights"); then
  export BREVIO_REAL_PARAKEET="$brevio_parakeet_hub"
else
  echo "parakeet-weights.sh: the real Parakeet weights could not be had; Parakeet's recognition tests will fail" >&2
fi
