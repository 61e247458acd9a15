/*
 * The copying is left to a batch file that is written, run and deleted in turn. The file must be
 * closed before the shell runs it, and closing it also yields the record that tells run_shell
 * which file was written. The step ends the program itself.
 */
#include "install/install_step.h"

#include "console/colours.h"
#include "install/call_sites.h"

namespace install {

namespace {

namespace colour = console::colour;

constexpr int kBatchFile = 1;

// The file written, made new for this run: only it is run.
std::optional<host::PlacedFile> write_batch_file(console::SystemServices& system,
                                                 const std::string& target_dir) {
  system.open_output("install.BAT", kBatchFile, site::open_batch, console::OutputUse::batch_file);
  system.file_print(kBatchFile, "@ECHO OFF", site::print_echo_off);
  system.file_end_line(kBatchFile, site::end_echo_off);
  system.file_print(kBatchFile, "COPY *.*", site::print_copy);
  // Puts a gap between the two arguments of COPY; without one, the source and target would run
  // together as *.*C:\gazetik.
  system.file_next_zone(kBatchFile, site::copy_zone);
  system.file_print(kBatchFile, target_dir, site::print_target);
  system.file_end_line(kBatchFile, site::end_copy);
  return system.close_file(kBatchFile, site::close_batch);
}

}  // namespace

void run_install_step(console::Layer& layer, const std::string& target_dir) {
  console::TextConsole& console = layer.console;
  console::SystemServices& system = layer.system;
  console.clear_screen();
  console.set_foreground(colour::yellow, site::step_colour);
  console::write_line(console, "Please Wait Will We Do Our Thing!");
  // Must come before the copy: given a target that does not exist, COPY would take its name for a
  // file and join everything into it.
  system.make_directory(target_dir, site::make_directory);
  const std::optional<host::PlacedFile> batch = write_batch_file(system, target_dir);
  // The pointer refers to the local batch, which outlives the call; it is null when closing gave
  // no file.
  system.run_shell("INSTALL.BAT", site::run_batch, batch ? &*batch : nullptr);
  system.delete_files("install.bat", site::delete_batch);
  console.clear_screen();
  console.set_foreground(colour::white, site::finished_colour);
  console::write_line(console, "Finished With Install! ENJOY!");
  console::end_program();
}

}  // namespace install
