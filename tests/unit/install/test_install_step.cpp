#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "install/install_step.h"
#include "tests/unit/support/memory_device.h"
#include "tests/unit/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

using InstallStepTest = testing_support::ScratchDir;

// The batch file as the interpreter finds it: the stand-in interpreter keeps a copy, since
// the step deletes it afterwards.
TEST_F(InstallStepTest, TheBatchFileCopiesEverythingIntoTheTargetWithAZoneFill) {
  make_dir("c");
  vars_["GAZETIK_DRIVE_C"] = root_ + "/c";
  vars_["COMSPEC"] = root_ + "/interpreter";
  write("interpreter", "#!/bin/sh\n[ \"$1\" = /C ] && cat \"$2\" > seen.bat\n", 0755);
  testing_support::MemoryDevice device;
  console::TextConsole console(device, false);
  console::SystemServicesOptions options;
  options.environment = env();
  console::SystemServices system(std::move(options));
  console::Layer layer{console, system};

  EXPECT_THROW(install::run_install_step(layer, "C:\\gazetik"), console::ProgramEnd);
  // "COPY *.*" is 8 columns: the next print zone starts at column 15.
  EXPECT_EQ(read("seen.bat"), "@ECHO OFF\r\nCOPY *.*      C:\\gazetik\r\n");
  EXPECT_TRUE(fs::is_directory(root_ + "/c/GAZETIK"));
  EXPECT_FALSE(exists("INSTALL.BAT"));
}

}  // namespace
