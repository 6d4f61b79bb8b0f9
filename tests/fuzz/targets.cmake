# The fuzz targets, one line each: the name (tests/fuzz/fuzz_<name>.cpp holds
# LLVMFuzzerTestOneInput) and the project sources it needs, from the source
# root. Seeds go in corpus/<name>/ and a dictionary in <name>.dict, if wanted.
quorvel_fuzz_target(reg_file platform/linux/settings_file/reg_file.cpp platform/linux/settings_file/unicode_text.cpp)
quorvel_fuzz_target(calibration metering/calibration.cpp metering/scale_law.cpp)
