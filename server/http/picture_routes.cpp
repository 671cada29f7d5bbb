#include "http/picture_routes.h"

#include "http/http_error.h"
#include "http/reply.h"
#include "http/request.h"
#include "http/router.h"
#include "market/demo_pictures.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace zorv::server {

void installPictureRoutes(Router& router, const std::filesystem::path& dataDir) {
    const auto folder = demo::pictureFolder(dataDir);
    router.get(std::string(demo::kPicturePath) + ":name", [folder](const Request& r) {
        const std::string& name = r.params.at("name");
        // Only the names the service draws: nothing else of the data folder is reachable.
        const auto& names = demo::pictureNames();
        if (!std::binary_search(names.begin(), names.end(), name))
            throw HttpError::notFound("그림을 찾을 수 없습니다.");
        std::ifstream in(folder / name, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof())
            bytes.clear();
        if (bytes.empty())
            bytes = demo::drawPicture(name).value_or(std::string());
        Reply reply;
        reply.body = std::move(bytes);
        reply.contentType = "image/png";
        reply.headers = {{"Cache-Control", "public, max-age=86400"}};
        return reply;
    });
}

} // namespace zorv::server
