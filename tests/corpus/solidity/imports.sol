import "./IERC20.sol";
import {Ownable, Context as Ctx} from '@openzeppelin/Ownable.sol';
import * as Lib from "./lib/Lib.sol";
import "";

contract Uses {}
