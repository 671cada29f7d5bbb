#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zorv::server::demo {

// The demo's product pictures: garment silhouettes in the garment's colour, drawn here, so the demo
// and the sandbox marketplaces show pictures without the internet. They are stored in the data
// folder and served by the service under kPicturePath without a token (they are nobody's data).
constexpr const char* kPicturePath = "/pictures/demo/";

// The picture's file name for a garment ("셔츠", "슬랙스", …) in a colour ("블랙", "소라", …);
// unknown words fall back to a plain top and grey.
std::string pictureName(const std::string& item, const std::string& colour);
// `publicUrl` + kPicturePath + pictureName(...).
std::string pictureUrl(const std::string& publicUrl, const std::string& item, const std::string& colour);

// Every picture name there is.
const std::vector<std::string>& pictureNames();
// The PNG file of a picture; nothing for a name not in pictureNames().
std::optional<std::string> drawPicture(const std::string& name);

// Where they live in the data folder, and writing those still missing.
std::filesystem::path pictureFolder(const std::filesystem::path& dataDir);
void writePictures(const std::filesystem::path& dataDir);

} // namespace zorv::server::demo
