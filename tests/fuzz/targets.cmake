# The fuzz targets: each is tests/fuzz/fuzz_<name>.cpp, seeded from the
# folder named beside it (from the top of the tree), which the tests replay.
set(PARVELLO_FUZZ_TARGETS pe_version ppd_forms)
set(PARVELLO_FUZZ_SEEDS_pe_version tests/fuzz/corpus)
set(PARVELLO_FUZZ_SEEDS_ppd_forms tests/printer)
