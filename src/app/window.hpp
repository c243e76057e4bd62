#pragma once
// The main window: one window labelled "wisp" whose web view shows the
// service's start page with the page scripts.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/configuration.hpp"
#include "shell/app.hpp"

namespace wisp {

inline constexpr std::string_view kConfigLinePrefix = "window.wispConfig = ";

// "window.wispConfig = " followed by the compact JSON of `config`.
std::string config_line(const WindowConfig& config);

// The page scripts that follow the configuration line, in order: toasts;
// shortcuts, drag strip and downloads; site styles.
std::vector<std::string> page_scripts();

// The web view's data folder: the per-user data folder joined with the
// product name, created (with any missing parents) when nothing is there.
std::filesystem::path ensure_data_dir(shell::App& app, std::string product_name);

// Builds the main window, hidden. Every failure is a fatal stop.
std::shared_ptr<shell::Window> build_main_window(shell::App& app, const WispConfig& config,
                                                 const shell::ShellConfig& shell_config);

}  // namespace wisp
